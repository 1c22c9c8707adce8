# The Wine prefix that the tests under Wine share, and its one wineserver.
#   cmake -DWINE64=... -DWINESERVER=... -DPREFIX=... -DACTION=start|stop -P wine_prefix.cmake
# start: the first wineboot of a prefix takes a while, so it runs once, and waits until that
# wineserver has written everything and left. Then one wineserver is started for the whole run:
# every test talks to it, and none meets a server on its way out (an idle server leaves three
# seconds after its last client, and a client that connects as it leaves is dropped with "recvmsg:
# Connection reset by peer"). It leaves by itself a quarter of an hour after its last client.
# stop: ends that server once the last test under Wine is done.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
if(ACTION STREQUAL "stop")
  # Nothing to stop is no failure.
  execute_process(COMMAND ${WINESERVER} -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
  return()
endif()
if(NOT EXISTS ${PREFIX}/system.reg)
  execute_process(COMMAND ${WINE64} wineboot -i RESULT_VARIABLE boot TIMEOUT 600)
  if(NOT boot EQUAL 0)
    message(FATAL_ERROR "wineboot failed: ${boot}")
  endif()
  execute_process(COMMAND ${WINESERVER} -w TIMEOUT 300)
  if(NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "no Wine prefix at ${PREFIX}")
  endif()
endif()
# The server goes into the background; files, not pipes, so that nothing here waits for it. One
# that runs already (an earlier run's, within its quarter of an hour) is kept.
execute_process(COMMAND ${WINESERVER} -p900 RESULT_VARIABLE ignored
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
