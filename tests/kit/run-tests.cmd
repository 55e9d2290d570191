@echo off
rem Runs the Kelvora Windows agent's Windows tests on this computer; README.txt says what
rem it touches and how to undo it. The runner is runner\kit-tool.exe:
rem
rem   run-tests.cmd [--real-tools] [--time-limit SECONDS] [PROGRAM.exe ...]
rem   run-tests.cmd --restore FOLDER
rem
rem Exit codes: 0 every case passed or was skipped; 1 a case failed; 2 the run could not
rem be set up or put things back, or the arguments were wrong; 3 the --real-tools smoke
rem ran no case; 4 the run was interrupted (Ctrl+C, or the window closed).
setlocal EnableExtensions DisableDelayedExpansion
rem How this console was started, quotes removed, so that kit-tool can tell a double-click
rem (Explorer's "cmd.exe /c ...") and hold the window at the end.
set "KELVORA_KIT_STARTED_BY=%cmdcmdline:"=%"
if not exist "%~dp0runner\kit-tool.exe" goto incomplete
"%~dp0runner\kit-tool.exe" run %*
set "status=%errorlevel%"
if %status% GEQ 0 if %status% LEQ 4 exit /b %status%
echo runner\kit-tool.exe did not run to its end (code %status%). If Windows refused to
echo start it, unblock the zip (Properties, Unblock) and extract it again; README.txt says more.
goto hold
:incomplete
echo This is not a whole kit: "%~dp0" lacks runner\kit-tool.exe.
echo Extract the whole kelvora-windows-tests.zip, then run run-tests.cmd from the extracted folder.
set "status=2"
:hold
set KELVORA_KIT_STARTED_BY | find /i " /c " >nul && pause
exit /b %status%
