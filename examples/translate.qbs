; Quilbor example: translate the two strings of game.dat into French.
; A line whose first word names no command is a comment.
Insert game.dat title_fr.txt 17 FFFFFFFF
; The greeting slot is 24 (hex) bytes long: the new text, then zeros.
InsertClear game.dat greeting_fr.txt 3A 24
; Extract the new title, to check it.
RIPDATA game.dat title_check.txt 17 12
