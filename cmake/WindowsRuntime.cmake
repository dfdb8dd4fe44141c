# What the Windows program loads beside itself, copied into the build folder so that the
# program and the test programs run from there (under Wine too): Qt's libraries and plugins,
# QCustomPlot, the compiler's runtime, the narrow face the main window's captions are measured
# in, Qt's German texts, and a qt.conf that points Qt at this folder.

set(_prefix "${WOLKENBUCH_WINDOWS_PREFIX}")
set(_runtime)
foreach(module Core Gui Widgets PrintSupport Sql Test)
  list(APPEND _runtime "${_prefix}/bin/Qt6${module}.dll")
endforeach()
list(APPEND _runtime "${_prefix}/bin/libQCustomPlotQt6.dll")
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_dll}" OR NOT EXISTS "${_dll}")
    message(FATAL_ERROR "The compiler does not know where ${dll} is")
  endif()
  list(APPEND _runtime "${_dll}")
endforeach()


# Debian's fonts-liberation and qt6-translations-l10n: data, the same on every system.
set(_font /usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf)
set(_fontLicence /usr/share/doc/fonts-liberation/copyright)
set(_german /usr/share/qt6/translations/qtbase_de.qm)
foreach(file ${_font} ${_fontLicence} ${_german})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing (Debian's fonts-liberation, qt6-translations-l10n)")
  endif()
endforeach()

set(_out "${PROJECT_BINARY_DIR}")
set(_stamps)
function(_wolkenbuch_copy folder)
  set(files ${ARGN})
  foreach(file ${files})
    get_filename_component(name "${file}" NAME)
    set(target "${_out}/${folder}${name}")
    # The compiler's runtime libraries come with their symbols: stripped, they are a tenth.
    if(name MATCHES "^lib(gcc|stdc|winpthread)")
      set(strip COMMAND ${CMAKE_STRIP} --strip-unneeded "${target}")
    else()
      set(strip)
    endif()
    add_custom_command(OUTPUT "${target}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_out}/${folder}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "${target}"
      ${strip}
      DEPENDS "${file}" VERBATIM)
    list(APPEND _stamps "${target}")
  endforeach()
  set(_stamps ${_stamps} PARENT_SCOPE)
endfunction()

_wolkenbuch_copy("" ${_runtime})
_wolkenbuch_copy("platforms/" "${_prefix}/plugins/platforms/qwindows.dll"
                 "${_prefix}/plugins/platforms/qoffscreen.dll")
_wolkenbuch_copy("styles/" "${_prefix}/plugins/styles/qwindowsvistastyle.dll")
_wolkenbuch_copy("sqldrivers/" "${_prefix}/plugins/sqldrivers/qsqlite.dll")
_wolkenbuch_copy("imageformats/" "${_prefix}/plugins/imageformats/qico.dll")
_wolkenbuch_copy("fonts/" ${_font})
_wolkenbuch_copy("translations/" ${_german})
add_custom_command(OUTPUT "${_out}/fonts/LICENSE-Liberation.txt"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_fontLicence}" "${_out}/fonts/LICENSE-Liberation.txt"
  DEPENDS "${_fontLicence}" VERBATIM)
list(APPEND _stamps "${_out}/fonts/LICENSE-Liberation.txt")
# Libraries: the offscreen platform of the test programs finds its fonts in fonts/ below it.
file(WRITE "${_out}/qt.conf.in"
  "[Paths]\nPrefix=.\nLibraries=.\nPlugins=.\nTranslations=translations\n")
configure_file("${_out}/qt.conf.in" "${_out}/qt.conf" COPYONLY)

add_custom_target(windows_runtime ALL DEPENDS ${_stamps})
