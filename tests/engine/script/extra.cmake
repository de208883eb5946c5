# Stand-ins for the runtime operations the core calls that live in other modules
# (clip paths, run loop, XML links, listeners), and the shared fixture.
foreach(t engine_script_tests engine_script_e2e_tests engine_script_realheap_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/script_fakes.cpp)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    # Calls of the function module into the context creation go to the recording stand-in.
    target_link_options(${t} PRIVATE "-Wl,--wrap=_Z27qv_scriptProcessPushContextP19ScriptEngineContextijjhP5ActoriP14ScriptFunctionPvP11ActionQueuehh")
  endif()
endforeach()
# The unit tests run the script core without a player: the player services they observe are
# wrapped (script_wraps.cpp).
if(TARGET engine_script_tests)
  target_sources(engine_script_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/script_wraps.cpp)
  foreach(sym _Z19qv_vgiGetStageAlignP3VgI _Z23qv_vgiGetStageScaleModeP3VgI _Z17qv_vgiGetShowMenuP3VgI
              _Z19qv_vgiGetStageWidthP3VgI _Z20qv_vgiGetStageHeightP3VgI _Z19qv_vgiSetStageAlignP3VgIi
              _Z23qv_vgiSetStageScaleModeP3VgIi _Z17qv_vgiSetShowMenuP3VgIi
              _Z19qv_vgiRegisterClassP3VgIPKcP14ScriptFunction
              _Z23qv_scriptVgiGetPropertyP3VgIP5ActorP13PropertyValuei _Z19qv_vgiUpdateDisplayP3VgI
              _Z28qv_scriptResetBoundTextFieldP19ScriptEngineContextP5Actor)
    target_link_options(engine_script_tests PRIVATE "-Wl,--wrap=${sym}")
  endforeach()
endif()
# The end-to-end tests play their movies with the headless runner of this build.
if(TARGET engine_script_e2e_tests AND TARGET swfrun)
  target_compile_definitions(engine_script_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_script_e2e_tests swfrun)
endif()
