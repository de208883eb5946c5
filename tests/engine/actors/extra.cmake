# The pool's calls into the script engine and the timeline stepping go through recording
# wrappers that forward to the real functions, so the tests see the order of the calls and can
# make one of them fail.
if(TARGET engine_actors_tests)
  target_sources(engine_actors_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/actors_wraps.cpp)
  target_link_options(engine_actors_tests PRIVATE
    "-Wl,--wrap=_Z25qv_scriptQueueActionBlockP19ScriptEngineContextjhP5ActorihhjhP10ByteStream"
    "-Wl,--wrap=_Z23qv_scriptQueueClipEventP19ScriptEngineContextP5ActorPvi"
    "-Wl,--wrap=_Z22qv_resMovieClipAdvanceP10ActorsPoolP5Actori"
    "-Wl,--wrap=_Z23qv_scriptSyncClipObjectP19ScriptEngineContextP5Actori")
endif()
