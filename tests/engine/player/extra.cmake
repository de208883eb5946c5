# The player's calls that its tests observe are wrapped at link time (player_wraps.cpp).
if(TARGET engine_player_tests)
  target_sources(engine_player_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/player_wraps.cpp)
  foreach(sym _Z20qv_scriptOnLoadStartP19ScriptEngineContextP12ScriptObjectP5Actor
              _Z23qv_scriptOnLoadProgressP19ScriptEngineContextP12ScriptObjectP5Actorjj
              _Z20qv_scriptOnLoadErrorP19ScriptEngineContextP12ScriptObjectP5Actorj
              _Z21qv_vgiSendLoadedEventP3VgIP5Actori
              _Z30qv_scriptDecodeUrlVarsIntoClipP19ScriptEngineContextP5ActorPKc
              _Z15qv_vgiLoadMovieP3VgIP5ActorPKcS4_
              _Z25qva_actorsPoolHandleInputP10ActorsPoolP11PlayerEventP19ScriptEngineContext
              _Z24qv_scriptInvokeClipEventP19ScriptEngineContextP13ActionContext)
    target_link_options(engine_player_tests PRIVATE "-Wl,--wrap=${sym}")
  endforeach()
endif()
