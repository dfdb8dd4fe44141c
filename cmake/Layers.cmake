# Each folder of the program is one library, a layer. A layer's include root holds only its own
# folder (a link to it), so "#include "app/..."" from link/ or flightdata/ does not resolve: an
# include of a higher layer fails to build. Layers below come in through target_link_libraries.
function(wolkenbuch_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC COPY_ON_ERROR)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
