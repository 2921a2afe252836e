# Batched build: each target's own sources are compiled 8 to a compiler
# run, through generated files under the build tree that include them
# ("gs_batch/TARGET_N.cpp"). Included at the end of the top-level
# CMakeLists.txt, once every target exists.
#
# Sources compiled on their own in a batched build: each defines file-local
# names that another source of its target defines too, includes a test
# fixture header whose classes clash with another fixture's, carries a
# single-header library's implementation, or keeps file-local types in
# class members (which GCC refuses in an included file).
set(_gs_batch_skip
  src/assets/asset_manager.cpp
  src/net/client_socket.cpp
  src/net/download_lua.cpp
  src/platform/render/frame_renderer.cpp
  src/platform/render/gpu_draw.cpp
  src/platform/render/texture_atlas.cpp
  src/platform/render/texture_png.cpp
  src/platform/sdk/ad_sdk.cpp
  src/ui/lists/expand_tips_loop_scroll_view.cpp
  tests/gamepack/update_test.cpp
  tests/platform_animation/animation_data_test.cpp
  tests/platform_audio/audio_output_test.cpp
  tests/platform_render/mesh_test.cpp
  tests/luahost/list_widgets_lua_test.cpp
  tests/platform_text/font_test.cpp
  tests/ui_lists/tab_test.cpp
  tests/util/log_utils_test.cpp
)
if(NOT GS_BATCH_BUILD)
  return()
endif()
set(_gs_batch_size 8)
list(TRANSFORM _gs_batch_skip PREPEND ${CMAKE_SOURCE_DIR}/)

# Every folder this build tree added (tests and benchmarks may be left out).
set(_gs_dirs "")
set(_gs_todo ${CMAKE_SOURCE_DIR})
while(_gs_todo)
  list(POP_FRONT _gs_todo _gs_dir)
  list(APPEND _gs_dirs ${_gs_dir})
  get_property(_gs_subdirs DIRECTORY ${_gs_dir} PROPERTY SUBDIRECTORIES)
  list(APPEND _gs_todo ${_gs_subdirs})
endwhile()

foreach(_gs_dir IN LISTS _gs_dirs)
  get_property(_gs_targets DIRECTORY ${_gs_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_gs_target IN LISTS _gs_targets)
    get_target_property(_gs_type ${_gs_target} TYPE)
    if(NOT _gs_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_gs_sources ${_gs_target} SOURCES)
    # Batched: C++ sources of the source tree without options of their
    # own; everything else (headers, generated code, listed sources) stays.
    set(_gs_batched "")
    set(_gs_kept "")
    foreach(_gs_source IN LISTS _gs_sources)
      if(_gs_source MATCHES "^\\$<")
        list(APPEND _gs_kept ${_gs_source})
        continue()
      endif()
      get_filename_component(_gs_path ${_gs_source} ABSOLUTE BASE_DIR ${_gs_dir})
      set(_gs_alone TRUE)
      if(_gs_path MATCHES "\\.(cpp|cc|cxx)$" AND EXISTS ${_gs_path} AND NOT _gs_path IN_LIST _gs_batch_skip)
        string(FIND ${_gs_path} ${CMAKE_SOURCE_DIR}/ _gs_in_source)
        string(FIND ${_gs_path} ${CMAKE_BINARY_DIR}/ _gs_in_build)
        get_source_file_property(_gs_options ${_gs_path} DIRECTORY ${_gs_dir} COMPILE_OPTIONS)
        if(_gs_in_source EQUAL 0 AND NOT _gs_in_build EQUAL 0 AND NOT _gs_options)
          set(_gs_alone FALSE)
        endif()
      endif()
      if(_gs_alone)
        list(APPEND _gs_kept ${_gs_path})
      else()
        list(APPEND _gs_batched ${_gs_path})
      endif()
    endforeach()
    list(LENGTH _gs_batched _gs_count)
    if(_gs_count LESS 2)
      continue()
    endif()
    set(_gs_files "")
    set(_gs_index 0)
    while(_gs_batched)
      set(_gs_content "")
      foreach(_gs_n RANGE 1 ${_gs_batch_size})
        if(NOT _gs_batched)
          break()
        endif()
        list(POP_FRONT _gs_batched _gs_path)
        string(APPEND _gs_content "#include \"${_gs_path}\"\n")
      endforeach()
      set(_gs_file ${CMAKE_BINARY_DIR}/gs_batch/${_gs_target}_${_gs_index}.cpp)
      # Written only when it changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${_gs_file} CONTENT "${_gs_content}" @ONLY)
      list(APPEND _gs_files ${_gs_file})
      math(EXPR _gs_index "${_gs_index} + 1")
    endwhile()
    set_property(TARGET ${_gs_target} PROPERTY SOURCES ${_gs_kept} ${_gs_files})
  endforeach()
endforeach()
