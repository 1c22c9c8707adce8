# Programs that start the real padrelay on the virtual pad (tests, benchmarks): each links the
# harness that starts it and is told where padrelay and the virtual pad's library are.
function(add_relay_program target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE vds_harness)
  target_compile_definitions(${target} PRIVATE
    PADRELAY_PATH="$<TARGET_FILE:padrelay>"
    VDS_LIBRARY_DIR="$<TARGET_FILE_DIR:virtual_dualsense>")
  add_dependencies(${target} padrelay virtual_dualsense)
  project_warnings(${target})
endfunction()

# The same beside the simulated game (simgame with the real plug-in, hapticfeed.so) and its
# scenarios: the whole chain.
function(add_chain_program target)
  add_relay_program(${target} ${ARGN})
  target_compile_definitions(${target} PRIVATE
    SIMGAME_PATH="$<TARGET_FILE:simgame>"
    HAPTICFEED_PATH="$<TARGET_FILE:hapticfeed>"
    SIM_SCENARIO_DIR="${PROJECT_SOURCE_DIR}/sim/scenarios")
  add_dependencies(${target} simgame hapticfeed)
endfunction()
