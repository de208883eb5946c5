# Puts the stand-in system font beside swfplay when the font package is installed.
if(EXISTS "${SRC}")
  file(COPY_FILE "${SRC}" "${DST}" ONLY_IF_DIFFERENT)
else()
  message(STATUS "swfplay: ${SRC} is missing (install fonts-nanum); device text needs it")
endif()
