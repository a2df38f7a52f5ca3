@echo off
@set CLASSPATH=%CLASSPATH%;a.jar
set _CMD=java -Dx=1 quendal.fw.pres.RZBApplet cindralerror.log
* @set CLASSPATH=comment
@set CLASSPATH=%CLASSPATH%;b.jar
%_CMD%
