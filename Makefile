# One entry point for people and CI. Everything below is idempotent.
# The second half of DEB_PACKAGES holds the static archives that libcurl needs so that
# the shipped executable is self-contained, and the headers of the LDAP, RTMP and Kerberos
# libraries whose entry points it replaces with failing stand-ins.
BUILD_DIR ?= build
# The build's own progress lines are enough; no "Entering directory" from nested makes.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
DEB_PACKAGES = g++ make cmake pkg-config lld \
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler \
  libssl-dev libcurl4-openssl-dev libpsl-dev publicsuffix libidn2-dev \
  nlohmann-json3-dev libmsgpack-cxx-dev libgtest-dev libgmock-dev \
  libbenchmark-dev libcpp-httplib-dev curl jq \
  libnghttp2-dev librtmp-dev libssh2-1-dev libldap-dev libzstd-dev libunistring-dev \
  libsasl2-dev libkrb5-dev libbrotli-dev libgnutls28-dev

# Where `make install` puts the provider: the implied local mirror directory that both
# Terraform and OpenTofu search without any configuration, under each CLI's default
# registry host, so that `init` finds source "zarvo/zarvo" offline.
PROVIDER_VERSION ?= 0.1.0
PLUGIN_DIR ?= $(HOME)/.terraform.d/plugins
PLATFORM := linux_$(shell uname -m | sed -e 's/x86_64/amd64/' -e 's/aarch64/arm64/')

.PHONY: deps clang-deps build test bench clean tsan asan demo install fuzz

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	else echo "all build dependencies present"; fi

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash bench/run-benchmarks.sh $(BUILD_DIR)

# Concurrency tests under ThreadSanitizer, in a build tree of their own.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZARVO_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target zarvo_api_tests
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -L concurrency

# The sanitizers' build tree, which `make asan` and `make fuzz` share: clang (installed
# with its sanitizer and fuzzer runtimes when missing) with AddressSanitizer and
# UndefinedBehaviorSanitizer, and libFuzzer's coverage hooks, so that the fuzz targets of
# tests/fuzz build in the same tree as the tests.
SAN_DIR = build-san
CLANG_PACKAGES = clang libclang-rt-14-dev
clang-deps:
	@missing=""; for p in $(CLANG_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(SAN_DIR)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(SAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DZARVO_ASAN=ON -DZARVO_FUZZ=ON

# The whole suite under the sanitizers; their options reach the provider processes the
# tests start.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
asan: deps clang-deps $(SAN_DIR)/CMakeCache.txt
	cmake --build $(SAN_DIR) -j $(JOBS)
	cd $(SAN_DIR) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

# Every libFuzzer target of tests/fuzz for FUZZ_SECONDS seconds (180 unless given; 20
# suits CI); FUZZ_TARGETS="url import_id" picks some. New crashes are kept in
# tests/fuzz/crashes/<target>/; the run fails when a target crashed.
fuzz: deps clang-deps $(SAN_DIR)/CMakeCache.txt
	cmake --build $(SAN_DIR) -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run-fuzzers.sh $(SAN_DIR) $(or $(FUZZ_SECONDS),180) $(FUZZ_TARGETS)

# The whole cycle against a local sandbox registrar (see tools/demo/run-demo.sh); builds
# only what the demo runs, not the tests and benchmarks.
demo: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target terraform-provider-zarvo zarvo-sandbox tfhost-cli
	bash tools/demo/run-demo.sh $(BUILD_DIR)

install: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target terraform-provider-zarvo
	@for host in registry.terraform.io registry.opentofu.org; do \
	  dir="$(PLUGIN_DIR)/$$host/zarvo/zarvo/$(PROVIDER_VERSION)/$(PLATFORM)"; \
	  install -d "$$dir" && \
	  install -m 0755 $(BUILD_DIR)/terraform-provider-zarvo "$$dir/terraform-provider-zarvo_v$(PROVIDER_VERSION)" && \
	  echo "installed $$dir/terraform-provider-zarvo_v$(PROVIDER_VERSION)"; \
	done

clean:
	rm -rf $(BUILD_DIR) build-tsan $(SAN_DIR)
