; Quilbor example: translate the two strings of game.dat into French.
; A line whose first word names no command is a comment.
; First, check that game.dat is the one this script was made for: its
; SHA-256 (sha256sum game.dat on Linux, certutil -hashfile game.dat SHA256
; on Windows). Another version of it stops the script before any change.
Expect game.dat 0 -1 9b1b30e7307b0e8d3c4044ef2993f460a86f07e6fbada801ec4763630b39877f
Insert game.dat title_fr.txt 17 FFFFFFFF
; The greeting slot is 24 (hex) bytes long: the new text, then zeros.
InsertClear game.dat greeting_fr.txt 3A 24
; Extract the new title, to check it.
RIPDATA game.dat title_check.txt 17 12
