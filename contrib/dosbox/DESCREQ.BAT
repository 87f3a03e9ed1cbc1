@ECHO OFF
REM Upload event of a host under DOSBox: asks descpull, beside DOSBox, to describe an upload.
REM The package's service puts it in the home directory; the upload event, run there, calls it
REM with descpull's command tail, for example
REM   CALL DESCREQ.BAT %1     CALL DESCREQ.BAT C:\FILES\GAMES\NEWGAME.ZIP     CALL DESCREQ.BAT 3/T
REM It appends the tail as one line to ZTWORK\NODEn\DESCPULL.REQ (n: ZTNODEID, which the host
REM sets for each node), which descpull-requests takes from there. DOSBox 0.74 cannot start a
REM Linux program itself.
IF "%ZTNODEID%"=="" GOTO NONODE
IF "%1"=="" GOTO END
ECHO %1 %2 %3 %4 %5 %6 %7 %8 %9>>ZTWORK\NODE%ZTNODEID%\DESCPULL.REQ
GOTO END
:NONODE
ECHO DESCREQ: ZTNODEID names no node, so no upload request was left for descpull
:END
