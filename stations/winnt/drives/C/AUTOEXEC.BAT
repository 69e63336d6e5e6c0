REM Windows NT reads only SET and PATH lines from this file
SET TEMP=C:\TEMP
