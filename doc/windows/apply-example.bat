@echo off
rem Runs the example of the ZIP on a copy of its files, in the folder
rem example-run, so that the originals in examples stay as they are, and
rem waits for a key so that the window can be read before it closes.
setlocal
cd /d "%~dp0"
xcopy examples example-run\ /e /i /q /y >nul
cd example-run
..\quilbor.exe translate.qbs
if errorlevel 1 (
  echo The example did not run through: see the lines above.
) else (
  echo Done: example-run\game.dat now holds the French title and greeting.
)
pause
