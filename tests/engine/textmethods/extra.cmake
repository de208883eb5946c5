# The unit tests record what the text-class handlers hand to the text-field services and to the
# display list's selection call: those calls are wrapped at link time (textmethods_wraps.cpp).
# The end-to-end tests run over the real services.
if(TARGET engine_textmethods_tests)
  target_sources(engine_textmethods_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/textmethods_wraps.cpp)
  target_include_directories(engine_textmethods_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  foreach(sym _Z27qv_scriptVgiRemoveTextFieldP3VgIP5Actor
              _Z28qv_scriptVgiGetNewTextFormatP3VgIP5ActorP13TextFormatRec
              _Z25qv_scriptVgiGetTextFormatP3VgIP5ActorP13TextFormatRecii
              _Z28qv_scriptVgiSetNewTextFormatP3VgIP5ActorPK13TextFormatRec
              _Z25qv_scriptVgiSetTextFormatP3VgIP5ActorPK13TextFormatRecii
              _Z25qv_scriptVgiGetTextExtentP3VgIPK13TextFormatRecPKciP10TextExtenti
              _Z30qv_scriptVgiGetDefaultFontNameP3VgIP5Actor
              _Z22qv_scriptVgiReplaceSelP3VgIP5ActorPKc
              _Z23qv_scriptVgiReplaceTextP3VgIP5ActoriiPKc
              _Z26qva_actorsPoolSetSelectionP10ActorsPoolP5Actoriii)
    target_link_options(engine_textmethods_tests PRIVATE "-Wl,--wrap=${sym}")
  endforeach()
endif()
if(TARGET engine_textmethods_e2e_tests)
  target_include_directories(engine_textmethods_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
