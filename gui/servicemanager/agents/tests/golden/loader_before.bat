@echo off
* comment line kept
@set CLASSPATH=%CLASSPATH%;old.jar;keep.jar
@set _CMD=java -Xmx256m
set _CMD=java -Xmx256m -DORBagentAddr=hosta -Dqvn.trace.params="ERROR (UNIT:x ALL)" -Dempty= -DNOEQUALS quendal.fw.pres.RZBApplet cindralerror.log
%_CMD%
