# Assembles the page script js.abr from its modules (engine/page/src/*.js), in the order of
# their names, byte for byte: cmake -DSRC=<dir> -DOUT=<file> -P PageScript.cmake
file(GLOB parts "${SRC}/*.js")
list(SORT parts)
if(NOT parts)
  message(FATAL_ERROR "no page script modules in ${SRC}")
endif()
file(WRITE "${OUT}.tmp" "")
foreach(part IN LISTS parts)
  file(READ "${part}" content)
  file(APPEND "${OUT}.tmp" "${content}")
endforeach()
file(RENAME "${OUT}.tmp" "${OUT}")
