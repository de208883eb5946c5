# The player services that the timeline and clip-control actions reach go through recording
# wrappers: host calls (FS commands, stopping sounds, the browser) and loads are recorded and
# answered without acting; clip duplication, removal and drag are recorded and then done.
foreach(t engine_vgi_tests engine_vgi_e2e_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vgi_wraps.cpp)
    target_link_options(${t} PRIVATE
      "-Wl,--wrap=_Z19qv_knlSetHostOptionPKvPKcS2_"
      "-Wl,--wrap=_Z16qv_knlFsCommand2PKvPKciPKS2_"
      "-Wl,--wrap=_Z15qv_knlSoundStopPKvj"
      "-Wl,--wrap=_Z17qv_httpHostGetUrlP12EngineHandlePcPKci"
      "-Wl,--wrap=_Z16qv_vgiUnloadClipP3VgIP5Actor"
      "-Wl,--wrap=_Z17qv_vgiUnloadLevelP3VgIi"
      "-Wl,--wrap=_Z13qv_vgiLoadNumP3VgIPKciS2_i"
      "-Wl,--wrap=_Z23qv_scriptQueueLoadMovieP19ScriptEngineContextP5ActorPKcS4_i"
      "-Wl,--wrap=_Z27qv_scriptQueueLoadVariablesP3VgIP5ActorPKcS4_i"
      "-Wl,--wrap=_Z24qv_vgiDuplicateMovieClipP3VgIP5ActorPKci"
      "-Wl,--wrap=_Z21qv_vgiRemoveMovieClipP3VgIP5Actor"
      "-Wl,--wrap=_Z15qv_vgiStartDragP3VgIP5ActorhPK6Rect16"
      "-Wl,--wrap=_Z14qv_vgiStopDragP3VgI")
  endif()
endforeach()
