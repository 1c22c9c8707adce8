# Prepares the Wine prefix that the tests under Wine share: the first wineboot of a prefix takes a while,
# so it runs once, and waits until the prefix's wineserver has written everything and left.
#   cmake -DWINE64=... -DWINESERVER=... -DPREFIX=... -P wine_prefix.cmake
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
execute_process(COMMAND ${WINE64} wineboot -i RESULT_VARIABLE boot TIMEOUT 600)
if(NOT boot EQUAL 0)
  message(FATAL_ERROR "wineboot failed: ${boot}")
endif()
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 300)
if(NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "no Wine prefix at ${PREFIX}")
endif()
