# Clip and window profiles read from frames: measures, window, movement, tags, clip profiles and
# the person detector on a frame (their tables are in quibrano_datos).
target_sources(quibrano PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/medidas.cpp ${CMAKE_CURRENT_LIST_DIR}/perfil_ventana.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movimiento.cpp ${CMAKE_CURRENT_LIST_DIR}/movimiento_medida.cpp
  ${CMAKE_CURRENT_LIST_DIR}/etiquetas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perfil_clip.cpp ${CMAKE_CURRENT_LIST_DIR}/cajas_detector.cpp)
# The phase correlation repeats OpenCV's rounding step by step: no fused multiply-adds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/movimiento_medida.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
target_link_libraries(quibrano PUBLIC eventos ostrival opencv_video opencv_calib3d)

if(TARGET quibrano_clips AND benchmark_FOUND)
  add_executable(quibrano_perfil_bench ${CMAKE_CURRENT_LIST_DIR}/bench/perfil_bench.cpp)
  target_link_libraries(quibrano_perfil_bench PRIVATE quibrano quibrano_clips benchmark::benchmark)
  add_executable(quibrano_cajas_bench ${CMAKE_CURRENT_LIST_DIR}/bench/cajas_bench.cpp)
  target_link_libraries(quibrano_cajas_bench PRIVATE quibrano quibrano_clips benchmark::benchmark)
  add_executable(quibrano_movimiento_bench ${CMAKE_CURRENT_LIST_DIR}/bench/movimiento_bench.cpp)
  target_link_libraries(quibrano_movimiento_bench PRIVATE quibrano quibrano_clips benchmark::benchmark)
endif()
