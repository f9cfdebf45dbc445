# Two entry points: `make demo` and `make test`. Both install what is missing first.
# `make demo` builds only the engine, its modules and the sample generator (the target `demo`; the
# LibTorch networks, `ruvo_redes`, only when their weights are installed);
# `make test` builds the whole tree (tests and benchmarks too) and runs ctest.
BUILD ?= build
JOBS ?= $(shell nproc)
BENCHES = arranque_bench analisis_bench armar_bench velandra_bench_copia quelmora_bench_lectura \
          quelmora_bench_revision quelmora_bench_rebanadas quibrano_movimiento_bench \
          ostrival_orientacion_bench ostrival_caras_bench plataforma_imagen_bench \
          marnepo_bench_proyecto_host enlaces_con_enlaces_bench hoja_indice_bench curvas_personas_bench \
          vista_copia_bench pasada_bench medios_pcm_bench ostrival_tuberia_bench dovenila_copia_cpu

.PHONY: deps configure build build-demo test demo bench test-asan clean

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
# decode of its file; the single pass's branches made here from a halved 1080p picture against
# their chains ending in bgr24, and the viewer copy's encoder list against the list it had before
# (in the pass's child and encoding alone) on camera-like 1080p footage, and a lone reader's pass
# with its viewer copy encoded in the engine against the copy encoded by its ffmpeg run; the
# desktop shell's relay of 50,000 recorded engine lines against `cat`; the
# cut-ready screen on 2,000 packed thumbnails against a page of 2,000 plain images (Chromium); the
# cut's motion sampling of a pan against measuring every pair of frames from scratch; the people
# detector's window scan and the face count against OpenCV's own, and its scan of a view as it is
# against the view enlarged (its earlier recipe); a frame's difference and
# Laplacian variance against OpenCV's forms of them; the saved Premiere project's search and
# reading (a gzip bomb refused by its ratio) against a walk and a bare inflate; 300,000 audio
# links against reading their file, and 3,000 links without durations against one probe; a writer
# and a compaction over 1,000,000 thumbnails against one reading of their index; the live view's
# frame of a light copy read in the engine's process against the ffmpeg child; a camera clip's
# sound decoded in the engine's process against the ffmpeg child; the aim of the analysis' frame
# pipe on MP4, and the pipe on MPEG-TS, against the pipe on MP4; a song's loudness copy against
# one loudnorm encode of the same song, in CPU.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@$(BUILD)/bin/arranque_bench
	@$(BUILD)/bin/analisis_bench
	@$(BUILD)/bin/pasada_bench --benchmark_filter='Ramas|ConversionCopia|Copia(Visor|Codificar)|Pasada(CopiaHija)?/[0-9]+/1/1'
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
	@$(BUILD)/bin/vista_copia_bench
	@$(BUILD)/bin/medios_pcm_bench
	@$(BUILD)/bin/ostrival_tuberia_bench
	@$(BUILD)/bin/dovenila_copia_cpu
	@node app/ui/bench/clasificar.mjs
	@node app/ui/bench/dicho.mjs
	@node app/ui/bench/corte.mjs
	@node app/ui/bench/mesa.mjs
	@node app/ui/bench/lienzo.mjs

# A developer's check: the tree built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of its own (no compiler cache: its objects are of no use to the other builds), then the
# tests. `ASAN_TARGETS` builds only those targets, `ASAN_TESTS` runs only the tests it matches
# (a ctest -R pattern). A finding fails its test; leaks of the system libraries the engine loads
# are listed in scripts/sanitizar/lsan.supp. GCC 12's sanitizer runtime takes some dynamic TLS
# blocks of glibc 2.36 for an old glibc's and its leak check crashes on them at exit (the speech
# tests): its __tls_get_addr hook is off (intercept_tls_get_addr=0), static TLS is still scanned.
ASAN_BUILD ?= build-asan
ASAN_TARGETS ?=
ASAN_TESTS ?=
ASAN_JOBS ?= $(JOBS)
SANITIZAR_SUPP = $(abspath scripts/sanitizar)
test-asan:
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUVO_SANITIZAR=address,undefined \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(ASAN_JOBS) $(if $(ASAN_TARGETS),--target $(ASAN_TARGETS))
	@cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(SANITIZAR_SUPP)/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j $(ASAN_JOBS) --timeout 1800 $(if $(ASAN_TESTS),-R '$(ASAN_TESTS)')

clean:
	rm -rf $(BUILD)
