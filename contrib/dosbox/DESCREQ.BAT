@ECHO OFF
REM Upload event of a host under DOSBox: asks descpull, beside DOSBox, to describe an upload.
REM Run it in the home directory with descpull's command tail, for example
REM   CALL DESCREQ.BAT C:\FILES\GAMES\NEWGAME.ZIP     or     CALL DESCREQ.BAT 3/T
REM It appends the tail as one line to ZTWORK\NODEn\DESCPULL.REQ (n: ZTNODEID), which
REM descpull-requests takes from there. DOSBox 0.74 cannot start a Linux program itself.
IF "%ZTNODEID%"=="" GOTO END
IF "%1"=="" GOTO END
ECHO %1 %2 %3 %4 %5 %6 %7 %8 %9>>ZTWORK\NODE%ZTNODEID%\DESCPULL.REQ
:END
