; Quilbor example: translate the two strings of game.dat into French.
; A line whose first word names no command is a comment.
Insert game.dat title_fr.txt 17 FFFFFFFF
Insert game.dat greeting_fr.txt 3A 18 0
