# The device-font host calls, the link opener, the text-field events, the word bounds and the
# embedded-font layout are recorded or answered by the stand-ins of edittext_wraps.cpp (fixed-width measuring), so that
# the records handed to the host can be checked exactly whatever font service the host has.
foreach(t engine_edittext_tests engine_edittext_e2e_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/edittext_wraps.cpp)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    foreach(sym _Z15qvwa_fontSelectPvPKcsjjjj _Z16qvwa_fontReleasePvi
                _Z20qvwa_fontMeasureTextPvPKcPKtiisPtS4_S4_ _Z17qvwa_fontDrawTextPvPK14TextDrawRecord
                _Z19qv_httpHostOpenLinkP12EngineHandlePKc _Z25qv_scriptOnTextFieldEventP19ScriptEngineContextP5Actori
                _Z21qv_scriptWordBoundsAtP19ScriptEngineContextP5ActoriPiS3_
                _Z39qva_actorsPoolDrawingPrepareOutlineTextP10ActorsPoolP5ActorPhPKcii)
      target_link_options(${t} PRIVATE "-Wl,--wrap=${sym}")
    endforeach()
  endif()
endforeach()
