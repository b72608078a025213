# velmora_library(<target> [FOLDER <subfolder>] SOURCES <files...> [LINKS <targets...>])
#
# A static library made of the listed files of the current folder (or of its FOLDER). Its include
# path gives its own headers, under their path from the project root ("database/TdtmDatabase.h"),
# and, through the libraries it links, those of the layers below it: nothing else. An include
# that points up a layer, or into a folder the library does not link, does not build.
#
# The headers are reached through links in <build>/layers/<target>/, one per listed header, so a
# folder that holds another library (app/window inside app) stays out of the outer one's path.
function(velmora_library name)
  cmake_parse_arguments(LIB "" "FOLDER" "SOURCES;LINKS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(LIB_FOLDER)
    set(folder ${folder}/${LIB_FOLDER})
  endif()
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${folder})
  set(layer ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${layer})
  file(MAKE_DIRECTORY ${layer}/${prefix})
  set(sources)
  foreach(source ${LIB_SOURCES})
    list(APPEND sources ${folder}/${source})
    if(source MATCHES "\\.h$")
      file(CREATE_LINK ${folder}/${source} ${layer}/${prefix}/${source} SYMBOLIC)
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${layer})
  target_link_libraries(${name} PUBLIC ${LIB_LINKS})
endfunction()
