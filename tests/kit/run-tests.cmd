@echo off
rem Runs the Kelvora Windows agent's Windows tests on this computer: every test program of
rem the kit, one after another, each with its results as a JUnit report, then one results
rem zip to send back. README.txt says what it touches and how to undo it by hand.
rem
rem   run-tests.cmd [--real-tools] [--time-limit SECONDS] [PROGRAM.exe ...]
rem   run-tests.cmd --restore FOLDER
rem
rem Exit codes: 0 every case passed or was skipped; 1 a case failed or a program could not
rem run; 2 the run could not be set up (or put things back), or the arguments were wrong;
rem 3 nothing failed, but the --real-tools smoke asked for was skipped.
setlocal EnableExtensions DisableDelayedExpansion

set "kit=%~dp0"
set "kit=%kit:~0,-1%"
set "tool=%kit%\runner\kit-tool.exe"
set "chrome_key=HKCU\Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows"
set "edge_key=HKCU\Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows"
rem Where Wine keeps a prefix's choice of a DLL file or its own built-in copy.
set "overrides_key=HKCU\Software\Wine\DllOverrides"
set "real_tools="
set "limit=1800"
set "programs="
set "restore="

:arguments
if "%~1"=="" goto arguments_done
if /i "%~1"=="--real-tools" (set "real_tools=1" & shift & goto arguments)
if /i "%~1"=="--time-limit" (set "limit=%~2" & shift & shift & goto arguments)
if /i "%~1"=="--restore" (set "restore=%~2" & shift & shift & goto arguments)
if /i "%~1"=="--help" goto usage
if /i "%~1"=="/?" goto usage
set "first=%~1"
if "%first:~0,1%"=="-" goto usage
set programs=%programs% "%~1"
shift
goto arguments
:arguments_done
set /a "limit_check=%limit%" 2>nul
if not "%limit_check%"=="%limit%" goto usage
if %limit% LEQ 0 goto usage

if not exist "%tool%" goto incomplete
if not exist "%kit%\Kelvora-Windows.exe" goto incomplete
if not exist "%kit%\tests\" goto incomplete
if not exist "%kit%\doubles\schtasks.exe" goto incomplete

if defined restore goto restore_only

rem An earlier run whose window was closed halfway has the user's keys still saved; a new
rem run would save the test's leftovers in their place.
set "unfinished="
for /f "delims=" %%d in ('dir /b /ad "%TEMP%\kelvora-tests-*" 2^>nul') do (
    if exist "%TEMP%\%%d\registry\pending" set "unfinished=%TEMP%\%%d"
    if exist "%TEMP%\%%d\task\pending" set "unfinished=%TEMP%\%%d"
)
if not defined unfinished goto no_unfinished
echo An earlier run did not finish, and what it saved is not back yet:
echo     "%unfinished%"
echo Put it back first:  run-tests.cmd --restore "%unfinished%"
call :pause_if_alone
exit /b 2
:no_unfinished

rem --- The work folder: everything the run writes goes under it. ------------------------
set "work="
for /l %%i in (1,1,5) do if not defined work call :make_work
if defined work goto work_made
echo Could not make a work folder under "%TEMP%".
exit /b 2
:work_made
set "console=%work%\results\console.txt"
mkdir "%work%\results" "%work%\registry" "%work%\temp" "%work%\cwd" "%work%\system"
call :say "Kelvora Windows tests"
if exist "%kit%\KIT.txt" for /f "usebackq delims=" %%l in ("%kit%\KIT.txt") do call :say "%%l"
call :say "Work folder: %work%"
rem The kit runs from a copy here, so that a read-only or synced folder cannot change
rem what the tests see.
xcopy "%kit%" "%work%\kit\" /e /i /q /y >nul
if errorlevel 1 (
    call :say "Could not copy the kit to %work%\kit."
    exit /b 2
)
set "tool=%work%\kit\runner\kit-tool.exe"
set "tally=%work%\tally.txt"
set "status=0"

rem --- The user's native-messaging keys, which the registry tests write. ----------------
>"%work%\registry\pending" echo %work%
call :save_key chrome "%chrome_key%"
if errorlevel 1 goto finish
call :save_key edge "%edge_key%"
if errorlevel 1 goto finish

rem --- The stand-in schtasks.exe. -------------------------------------------------------
rem The tests reach it through SystemRoot, which names a folder of their own with
rem System32\schtasks.exe in it. A system that sets SystemRoot in every process itself
rem (Wine does) gives a child its own value instead: there the stand-in goes into the
rem system's System32 for the run, and the system's file comes back after it. Windows
rem passes the value on, so this copy, which would need an administrator, never happens
rem there.
set "probe_root=%work%\probe-root"
mkdir "%probe_root%"
set "seen="
call :child_system_root
if /i "%seen%"=="%probe_root%" goto stand_in_done
call :install_stand_in
if errorlevel 1 goto finish
:stand_in_done

rem --- Planted libraries. ---------------------------------------------------------------
rem The planting test needs a system that loads a DLL file from the program's folder before
rem its own copy of that name, as Windows does. Asked here with the test's own control
rem program; where the system prefers its built-in copies (Wine does), they are told to
rem prefer the file for the run.
call :planting_probe probe-plant
if exist "%work%\probe-plant\version.dll.loaded" goto planting_done
call :prefer_planted
if errorlevel 1 goto finish
:planting_done

rem --- The test programs. ---------------------------------------------------------------
set "TEMP=%work%\temp"
set "TMP=%work%\temp"
if not defined programs goto every_program
for %%p in (%programs%) do call :program "%%~p"
goto programs_done
:every_program
for /f "delims=" %%p in ('dir /b /on "%work%\kit\tests\*_tests.exe"') do (
    if /i not "%%p"=="real_tools_tests.exe" call :program "%%p"
)
:programs_done
if not exist "%tally%" (
    call :say "No test program ran."
    set "status=2"
)

call :remove_stand_in
if errorlevel 1 set "status=2"

rem --- The smoke run against the real reg.exe and Task Scheduler. -----------------------
set "real_skipped="
if defined real_tools call :real_tools

:finish
rem Also after a run that stopped halfway through setting up.
call :remove_stand_in
if errorlevel 1 set "status=2"
call :restore_keys "%work%"
if errorlevel 1 set "status=2"
call :say ""
if not exist "%tally%" goto totalled
"%tool%" total "%tally%" "%console%"
if errorlevel 1 if "%status%"=="0" set "status=1"
:totalled
if defined real_skipped if "%status%"=="0" set "status=3"
"%tool%" zip "%work%\kelvora-test-results.zip" "%work%\results"
if errorlevel 1 goto no_zip
echo Results to send back: "%work%\kelvora-test-results.zip"
goto closing
:no_zip
echo The results zip could not be written; the results are in "%work%\results".
if "%status%"=="0" set "status=2"
:closing
call :pause_if_alone
exit /b %status%


rem === Subroutines ==========================================================================

:usage
echo usage: run-tests.cmd [--real-tools] [--time-limit SECONDS] [PROGRAM.exe ...]
echo        run-tests.cmd --restore FOLDER
echo Runs every tests\*_tests.exe of this kit (or the programs named), each for at most
echo SECONDS (default 1800). --real-tools adds the smoke run against the real reg.exe
echo and Task Scheduler. --restore puts back what an unfinished run saved in FOLDER.
exit /b 2

:incomplete
echo This is not a whole kit: "%kit%" lacks runner\kit-tool.exe, Kelvora-Windows.exe,
echo tests\ or doubles\. Extract the whole kelvora-windows-tests.zip, then run
echo run-tests.cmd from the extracted folder.
rem Without kit-tool.exe, a double-click is told by the command line that started this
rem console: cmd.exe /c and this file.
echo %cmdcmdline% | find /i "/c" >nul
if not errorlevel 1 pause
exit /b 2

:make_work
set "rnd="
for /f "delims=" %%r in ('""%tool%" random"') do set "rnd=%%r"
if not defined rnd exit /b 1
mkdir "%TEMP%\kelvora-tests-%rnd%" 2>nul
if not errorlevel 1 set "work=%TEMP%\kelvora-tests-%rnd%"
exit /b 0

rem A line on the console and in its copy among the results.
:say
echo.%~1
>>"%console%" echo.%~1
exit /b 0

rem :save_key NAME KEY -- NAME.reg when the key exists, NAME.none when it does not.
:save_key
reg query "%~2" >nul 2>&1
if errorlevel 1 (
    >"%work%\registry\%~1.none" echo none
    call :say "Saved: %~2 does not exist; it is deleted after the run."
    exit /b 0
)
reg export "%~2" "%work%\registry\%~1.reg" /y >nul 2>&1
if errorlevel 1 (
    call :say "Could not save %~2 (reg export failed); nothing was run."
    set "status=2"
    exit /b 1
)
>"%work%\registry\%~1.key" echo %~2
call :say "Saved: %~2, to %work%\registry\%~1.reg"
exit /b 0

rem :put_back_key FOLDER NAME KEY
:put_back_key
if not exist "%~1\registry\%~2.reg" if not exist "%~1\registry\%~2.none" exit /b 0
reg delete "%~3" /f >nul 2>&1
if not exist "%~1\registry\%~2.reg" goto put_back_none
reg import "%~1\registry\%~2.reg" >nul 2>&1
reg query "%~3" >nul 2>&1
if errorlevel 1 (
    call :say "Could not put back %~3 from %~1\registry\%~2.reg"
    exit /b 1
)
call :say "Put back: %~3"
exit /b 0
:put_back_none
reg query "%~3" >nul 2>&1
if not errorlevel 1 (
    call :say "Could not delete %~3"
    exit /b 1
)
call :say "Deleted: %~3, which did not exist before the run"
exit /b 0

rem :restore_keys FOLDER -- every key that FOLDER's run saved, then its pending mark.
:restore_keys
if not exist "%~1\registry\pending" exit /b 0
set "put_back=0"
call :put_back_key "%~1" chrome "%chrome_key%"
if errorlevel 1 set "put_back=1"
call :put_back_key "%~1" edge "%edge_key%"
if errorlevel 1 set "put_back=1"
call :put_back_key "%~1" overrides "%overrides_key%"
if errorlevel 1 set "put_back=1"
if "%put_back%"=="0" del "%~1\registry\pending"
exit /b %put_back%

:restore_only
if not exist "%restore%\registry\pending" (
    echo %restore% holds no unfinished run: nothing to put back.
    exit /b 2
)
set "work=%restore%"
set "console=%restore%\results\console.txt"
call :say ""
call :say "Putting back what the run in %restore% saved:"
set "status=0"
call :remove_stand_in
if errorlevel 1 set "status=2"
call :restore_keys "%restore%"
if errorlevel 1 set "status=2"
if not exist "%restore%\task\pending" goto restored
call :put_back_task "%restore%"
if errorlevel 1 set "status=2"
:restored
call :pause_if_alone
exit /b %status%

rem What SystemRoot a child gets when this process sets it to %probe_root%.
:child_system_root
setlocal
set "SystemRoot=%probe_root%"
for /f "delims=" %%r in ('cmd /d /c echo %%SystemRoot%%') do set "child=%%r"
endlocal & set "seen=%child%"
exit /b 0

:install_stand_in
set "system32=%SystemRoot%\System32"
call :say "SystemRoot does not reach a child here (it gets %seen%), so the stand-in schtasks.exe goes into %system32% for the run."
if not exist "%system32%\schtasks.exe" goto system_copy_saved
copy /y "%system32%\schtasks.exe" "%work%\system\schtasks.exe" >nul
if errorlevel 1 (
    call :say "Could not save %system32%\schtasks.exe; nothing was run."
    set "status=2"
    exit /b 1
)
:system_copy_saved
>"%work%\system\folder" echo %system32%
copy /y "%work%\kit\doubles\schtasks.exe" "%system32%\schtasks.exe" >nul
if errorlevel 1 (
    call :say "Could not put the stand-in into %system32%; nothing was run."
    set "status=2"
    exit /b 1
)
call :stand_in_answers probe-schtasks
if not errorlevel 1 exit /b 0
rem The file is there, but the system starts its own tool of that name.
call :save_key overrides "%overrides_key%"
if errorlevel 1 exit /b 1
reg add "%overrides_key%" /v schtasks.exe /d native /f >nul
call :stand_in_answers probe-schtasks-2
if not errorlevel 1 exit /b 0
call :say "The stand-in schtasks.exe in %system32% is not what starts there; nothing was run."
set "status=2"
exit /b 1

rem :stand_in_answers FOLDER -- whether System32's schtasks.exe is the stand-in: it logs its
rem runs to the folder that KELVORA_SCHTASKS names.
:stand_in_answers
setlocal
set "KELVORA_SCHTASKS=%work%\%~1"
mkdir "%KELVORA_SCHTASKS%"
"%SystemRoot%\System32\schtasks.exe" /Query /TN kelvora-kit-probe >nul 2>&1
set "answered=1"
if exist "%KELVORA_SCHTASKS%\log.txt" set "answered=0"
endlocal & exit /b %answered%

:remove_stand_in
if not exist "%work%\system\folder" exit /b 0
set /p system32=<"%work%\system\folder"
if not exist "%work%\system\schtasks.exe" (
    del "%system32%\schtasks.exe"
    goto system_copy_back
)
copy /y "%work%\system\schtasks.exe" "%system32%\schtasks.exe" >nul
if errorlevel 1 (
    call :say "Could not put back %system32%\schtasks.exe from %work%\system\schtasks.exe"
    exit /b 1
)
:system_copy_back
del "%work%\system\folder"
call :say "Put back: %system32%\schtasks.exe"
rem The choice of the file over the system's own tool goes with it.
call :put_back_key "%work%" overrides "%overrides_key%"
if errorlevel 1 exit /b 1
del "%work%\registry\overrides.reg" "%work%\registry\overrides.none" 2>nul
exit /b 0

rem :planting_probe FOLDER -- the planting test's control, loading a planted version.dll
rem from its own folder; the DLL leaves version.dll.loaded when it is what loaded.
:planting_probe
mkdir "%work%\%~1"
copy /y "%work%\kit\doubles\planted.dll" "%work%\%~1\version.dll" >nul
copy /y "%work%\kit\doubles\planting-control.exe" "%work%\%~1\" >nul
pushd "%work%\%~1"
planting-control.exe version.dll >nul 2>&1
popd
exit /b 0

rem The names of the planting test (tests\e2e_tests.exe, Planting).
:prefer_planted
if exist "%work%\registry\overrides.reg" goto overrides_saved
if exist "%work%\registry\overrides.none" goto overrides_saved
call :save_key overrides "%overrides_key%"
if errorlevel 1 exit /b 1
:overrides_saved
for %%n in (uxtheme imm32 cryptbase bcrypt version) do (
    reg add "%overrides_key%" /v %%n /d native,builtin /f >nul
)
call :planting_probe probe-plant-2
if not exist "%work%\probe-plant-2\version.dll.loaded" goto planted_never_loads
call :say "This system prefers its own libraries to planted ones; for the run it is told to load the planted files, as Windows does."
exit /b 0
:planted_never_loads
call :say "A planted version.dll does not load here even when preferred; the planting test will fail."
exit /b 0

rem :program NAME -- one program of tests\, from a current folder of its own.
:program
mkdir "%work%\cwd\%~n1" 2>nul
pushd "%work%\cwd\%~n1"
"%tool%" program --name "%~1" --seconds %limit% --xml "%work%\results\%~n1.xml" --log "%work%\results\%~n1.log" --tally "%tally%" --console "%console%" -- "%work%\kit\tests\%~1"
popd
exit /b 0

:real_tools
call :say ""
rem Without a Task Scheduler behind it, a query for a task that cannot exist succeeds
rem (Wine's schtasks.exe only notes that it cannot query).
"%SystemRoot%\System32\schtasks.exe" /Query /TN "Kelvora-kit-probe-%rnd%" >nul 2>&1
if not errorlevel 1 (
    set "real_skipped=1"
    call :say "real_tools_tests.exe: skipped: schtasks.exe answered a query for a task that does not exist, so there is no real Task Scheduler here. Not counted as passed."
    exit /b 0
)
set "sid="
for /f "delims=" %%s in ('""%tool%" sid"') do set "sid=%%s"
if not defined sid (
    call :say "real_tools_tests.exe: could not run: the user's SID was not found."
    set "status=1"
    exit /b 0
)
set "task=Kelvora-AutoSync-%sid%"
mkdir "%work%\task"
>"%work%\task\name" echo %task%
>"%work%\task\pending" echo %work%
"%tool%" save-task "%task%" "%work%\task\user-task.xml" >"%work%\task\query.txt" 2>&1
if errorlevel 2 (
    call :say "real_tools_tests.exe: could not run: your own task %task% could not be saved first (%work%\task\query.txt)."
    del "%work%\task\pending"
    set "status=1"
    exit /b 0
)
if exist "%work%\task\user-task.xml" call :say "Saved: your task %task%, to %work%\task\user-task.xml"
if not exist "%work%\task\user-task.xml" call :say "Saved: there is no task %task%; it is deleted after the run."
rem The smoke writes the user's own keys and task, so it runs only when told that they
rem have been saved.
set "KELVORA_REAL_TOOLS=1"
call :program real_tools_tests.exe
set "KELVORA_REAL_TOOLS="
call :put_back_task "%work%"
if errorlevel 1 set "status=2"
exit /b 0

rem :put_back_task FOLDER -- the user's own task as it was before the smoke run.
:put_back_task
set /p task=<"%~1\task\name"
if not exist "%~1\task\user-task.xml" goto put_back_no_task
schtasks /Create /XML "%~1\task\user-task.xml" /TN "%task%" /F >"%~1\task\create.txt" 2>&1
if errorlevel 1 (
    call :say "Could not re-create your task %task% from %~1\task\user-task.xml"
    exit /b 1
)
call :say "Put back: your task %task%"
del "%~1\task\pending"
exit /b 0
:put_back_no_task
schtasks /Delete /TN "%task%" /F >nul 2>&1
call :say "Deleted: the task %task%, which did not exist before the run"
del "%~1\task\pending"
exit /b 0

rem Started by a double-click, the window would close before anyone read the last lines.
:pause_if_alone
"%tool%" console-alone 2>nul
if not errorlevel 1 pause
exit /b 0
