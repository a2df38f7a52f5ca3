@echo off
set JZ_INST_FLAG=NO
@if exist "%JZWC_HOME%\lib\launch.jar" set JZ_INST_FLAG=YES
@if exist "%JZWC_HOME%\lib\launch.jar" set JZWC_WORKING_DIR="%JZWC_HOME%\lib"
@if exist "%JZWC_HOME%\lib\launch.jar" set JZWC_JAVA="%JZWC_HOME%\jre\bin\java.exe"

IF "%JZ_INST_FLAG%"=="YES" GOTO NoMonvisServer

@REM If Monvis Web Console is not installed check if we can launch the version
@REM bundled with Monvis Server
set JZWC_SERVER=%JZ_DRIVE%\usr\ov\www\webapps\monvis
@if exist %JZWC_SERVER%\launch.jar set JZ_INST_FLAG=YES
@if exist %JZWC_SERVER%\launch.jar set JZWC_WORKING_DIR=%JZWC_SERVER%
@if exist %JZWC_SERVER%\launch.jar set JZWC_JAVA="%JZ_DRIVE%\usr\ov\jre\bin\java.exe"

:NoMonvisServer

@set CLASSPATH=%CLASSPATH%;a.jar
set _CMD=java -Dx=1 -Djz_inst_flag=%JZ_INST_FLAG% -Djzwc.cwd=%JZWC_WORKING_DIR% -Djzwc.java=%JZWC_JAVA% quendal.fw.pres.RZBApplet cindralerror.log
* @set CLASSPATH=comment
set JZ_INST_FLAG=NO
@if exist "%JZWC_HOME%\lib\launch.jar" set JZ_INST_FLAG=YES
@if exist "%JZWC_HOME%\lib\launch.jar" set JZWC_WORKING_DIR="%JZWC_HOME%\lib"
@if exist "%JZWC_HOME%\lib\launch.jar" set JZWC_JAVA="%JZWC_HOME%\jre\bin\java.exe"

IF "%JZ_INST_FLAG%"=="YES" GOTO NoMonvisServer

@REM If Monvis Web Console is not installed check if we can launch the version
@REM bundled with Monvis Server
set JZWC_SERVER=%JZ_DRIVE%\usr\ov\www\webapps\monvis
@if exist %JZWC_SERVER%\launch.jar set JZ_INST_FLAG=YES
@if exist %JZWC_SERVER%\launch.jar set JZWC_WORKING_DIR=%JZWC_SERVER%
@if exist %JZWC_SERVER%\launch.jar set JZWC_JAVA="%JZ_DRIVE%\usr\ov\jre\bin\java.exe"

:NoMonvisServer

@set CLASSPATH=%CLASSPATH%;b.jar
%_CMD%
