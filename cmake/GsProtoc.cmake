# Build-time protoc: C++ sources and serialised descriptor sets from .proto
# files.
#
#   gs_protoc_cpp(VAR DIR OUT file.proto ...)
#       C++ for each file (proto paths relative to DIR) into OUT; VAR gets
#       the .pb.cc files.
#   gs_protoc_descriptor_set(OUTPUT DIR [INCLUDE_IMPORTS] [INCLUDE_SOURCE_INFO] file.proto ...)
#       one FileDescriptorSet of the files (and, with INCLUDE_IMPORTS, of
#       everything they import; with INCLUDE_SOURCE_INFO, with source
#       locations) written to OUTPUT.
function(gs_protoc_cpp var dir out)
  set(sources)
  set(outputs)
  set(inputs)
  foreach(proto IN LISTS ARGN)
    string(REGEX REPLACE "\\.proto$" "" stem ${proto})
    list(APPEND sources ${out}/${stem}.pb.cc)
    list(APPEND outputs ${out}/${stem}.pb.cc ${out}/${stem}.pb.h)
    list(APPEND inputs ${dir}/${proto})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND protobuf::protoc --cpp_out=${out} -I ${dir} ${ARGN}
    DEPENDS ${inputs} protobuf::protoc
    COMMENT "protoc --cpp_out ${ARGN}"
    VERBATIM)
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

function(gs_protoc_descriptor_set output dir)
  set(flags)
  set(protos ${ARGN})
  if("INCLUDE_IMPORTS" IN_LIST protos)
    list(REMOVE_ITEM protos INCLUDE_IMPORTS)
    list(APPEND flags --include_imports)
  endif()
  if("INCLUDE_SOURCE_INFO" IN_LIST protos)
    list(REMOVE_ITEM protos INCLUDE_SOURCE_INFO)
    list(APPEND flags --include_source_info)
  endif()
  set(inputs)
  foreach(proto IN LISTS protos)
    list(APPEND inputs ${dir}/${proto})
  endforeach()
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND protobuf::protoc --descriptor_set_out=${output} ${flags} -I ${dir} ${protos}
    DEPENDS ${inputs} protobuf::protoc
    COMMENT "protoc --descriptor_set_out ${output}"
    VERBATIM)
endfunction()
