@echo off
* comment line kept
@set CLASSPATH=%CLASSPATH%;keep.jar;new.jar
@set _CMD=java -Xmx256m
set _CMD=java -Xmx256m -DORBagentAddr=hostb -Dqvn.trace.params="ERROR (UNIT:x ALL)" -Dhttp.proxyHost=proxy -Dspace="a b" quendal.fw.pres.RZBApplet cindralerror_east.log
%_CMD%
