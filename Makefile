# Two entry points: `make run` and `make test`. Each installs what is missing, configures and builds.
JOBS ?= $(shell nproc)
BUILD := build
SANITIZED := build-sanitized
PACKAGE := build-package

.PHONY: run test check deps build build-sanitized package bench bench-pg clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-sanitized: deps
	cmake -S . -B $(SANITIZED) -DCMAKE_BUILD_TYPE=Debug -DBILHETADOR_SANITIZE=ON
	cmake --build $(SANITIZED) -j $(JOBS)

# bilhetador_VERSION_amd64.deb in $(PACKAGE), built for /usr without the tests.
package: deps
	cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DBILHETADOR_TESTS=OFF
	cmake --build $(PACKAGE) -j $(JOBS)
	cd $(PACKAGE) && cpack
	@ls $(PACKAGE)/bilhetador_*_amd64.deb

run: build
	$(BUILD)/bilhetador $(ARGS)

# The inner loop: one build and every test that needs no server.
check: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test: build build-sanitized
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cd $(SANITIZED) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && BILHETADOR_TEST_DRIVER=QPSQL QT_QPA_PLATFORM=offscreen \
		../scripts/with-postgres ctest --output-on-failure -j $(JOBS) -L store
	$(MAKE) package
	scripts/test-package $(PACKAGE)/bilhetador_*_amd64.deb

bench: build
	$(BUILD)/bench/capture_bench
	$(BUILD)/bench/folder_bench
	$(BUILD)/bench/list_bench
	$(BUILD)/bench/report_bench
	$(BUILD)/bench/import_bench
	$(BUILD)/bench/rating_bench
	$(BUILD)/bench/purge_bench
	$(BUILD)/bench/query_bench
	BILHETADOR_TEST_DRIVER=QPSQL scripts/with-postgres $(BUILD)/bench/query_bench
	$(BUILD)/bench/missed_bench
	$(BUILD)/bench/portal_bench
	BILHETADOR_TEST_DRIVER=QPSQL scripts/with-postgres $(BUILD)/bench/portal_bench
	$(BUILD)/bench/portal_flood_bench
	scripts/with-postgres $(BUILD)/bench/stations_bench
	BILHETADOR_TEST_DRIVER=QPSQL scripts/with-postgres $(BUILD)/bench/partition_bench drop
	BILHETADOR_TEST_DRIVER=QPSQL scripts/with-postgres $(BUILD)/bench/partition_bench convert
	$(BUILD)/bench/costreport_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/alerts_bench

# A PostgreSQL store of a hundred million calls, made once and kept (about 44 GB): see CONTRIBUTING.md.
bench-pg: build
	$(BUILD)/bench/pgscale_bench

clean:
	rm -rf $(BUILD) $(SANITIZED) $(PACKAGE)
