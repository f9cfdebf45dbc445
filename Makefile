# Two entry points: `make demo` and `make test`. Both install what is missing first.
# `make demo` builds only the engine, its modules and the sample generator (the target `demo`; the
# LibTorch networks, `ruvo_redes`, only when their weights are installed);
# `make test` builds the whole tree (tests and benchmarks too) and runs ctest.
BUILD ?= build
JOBS ?= $(shell nproc)
BENCHES = arranque_bench analisis_bench armar_bench velandra_bench_copia quelmora_bench_lectura \
          quelmora_bench_revision quelmora_bench_rebanadas quibrano_movimiento_bench \
          ostrival_orientacion_bench ostrival_caras_bench plataforma_imagen_bench \
          marnepo_bench_proyecto_host enlaces_con_enlaces_bench hoja_indice_bench curvas_personas_bench

.PHONY: deps configure build build-demo test demo bench clean

deps:
	@bash scripts/install-deps.sh

# Optimised as a debugging build is, without its debug information (most of the build's size and
# a good part of its compile and link time); configure a folder of your own to debug.
configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The LibTorch networks load only with their weights installed; the demo builds them then.
# (A shell test, so a folder name with spaces is found too.)
REDES = $(shell b='$(QUELMORA_BASE)'; r='$(RUVO_RFDETR)'; \
  if [ -n "$$r" ] || { [ -n "$$b" ] && [ -n "$$(ls -A "$$b/modelos" 2>/dev/null)" ]; }; then echo ruvo_redes; fi)

build-demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demo $(REDES)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

demo: build-demo
	@bash scripts/demo.sh $(BUILD)

# Start-up of the engine's queries against /bin/true and ffprobe, with peak memory; the analysis
# of a generated event against the bare decode of its files; the recorder copy against the bare
# decode of its file; the desktop shell's relay of 50,000 recorded engine lines against `cat`; the
# cut-ready screen on 2,000 packed thumbnails against a page of 2,000 plain images (Chromium); the
# cut's motion sampling of a pan against measuring every pair of frames from scratch; the people
# detector's window scan and the face count against OpenCV's own, and its scan of a view as it is
# against the view enlarged (its earlier recipe); a frame's difference and
# Laplacian variance against OpenCV's forms of them; the saved Premiere project's search and
# reading (a gzip bomb refused by its ratio) against a walk and a bare inflate; 300,000 audio
# links against reading their file, and 3,000 links without durations against one probe; a writer
# and a compaction over 1,000,000 thumbnails against one reading of their index.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@$(BUILD)/bin/arranque_bench
	@$(BUILD)/bin/analisis_bench
	@$(BUILD)/bin/armar_bench
	@$(BUILD)/bin/velandra_bench_copia
	@$(BUILD)/bin/quelmora_bench_lectura
	@$(BUILD)/bin/quelmora_bench_revision
	@$(BUILD)/bin/quelmora_bench_rebanadas
	@$(BUILD)/bin/quibrano_movimiento_bench
	@$(BUILD)/bin/ostrival_orientacion_bench --benchmark_filter=Ventanas
	@$(BUILD)/bin/ostrival_caras_bench
	@$(BUILD)/bin/curvas_personas_bench --benchmark_filter=escaneo
	@$(BUILD)/bin/plataforma_imagen_bench
	@$(BUILD)/bin/marnepo_bench_proyecto_host
	@$(BUILD)/bin/enlaces_con_enlaces_bench
	@$(BUILD)/bin/hoja_indice_bench
	@node app/ui/bench/clasificar.mjs
	@node app/ui/bench/dicho.mjs
	@node app/ui/bench/corte.mjs
	@node app/ui/bench/mesa.mjs
	@node app/ui/bench/lienzo.mjs

clean:
	rm -rf $(BUILD)
