// Cost of one signed verification request, and of one request for a 32-byte file of the document
// folder, through IWHttpExecute, packet in and packet out, against a copy of the built module with
// its own settings file and document folder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "wxpacket/Packet.h"
#include "wx/Crypt.SHA1.h"
#include "rtlbase/TextConversion.h"
#include "tests/support/PacketCodec.h"

namespace {

namespace fs = std::filesystem;
using Execute = int (*)(void*, std::uint32_t);

struct Module {
  Module() {
    folder = fs::temp_directory_path() / ("wxmodule-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(WX_MODULE_PATH, folder / "wxmodule.so", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "app.cfg") << "[WX]\nToken=AbcdefGhijk\n";
    fs::create_directories(folder / "wwwroot");
    std::ofstream(folder / "wwwroot" / "MP_verify_bench.txt") << "0123456789abcdef0123456789abcdef";
    handle = dlopen((folder / "wxmodule.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    execute = reinterpret_cast<Execute>(dlsym(handle, "IWHttpExecute"));
    if (reinterpret_cast<int (*)()>(dlsym(handle, "IWAppInit"))() != 0)
      throw std::runtime_error("IWAppInit failed");
  }
  ~Module() {
    dlclose(handle);
    fs::remove_all(folder);
  }
  fs::path folder;
  void* handle;
  Execute execute;
};

Module& TheModule() {
  static Module module;
  return module;
}

// A GET of `path` from a browser on this machine.
wxpacket::RequestPacket Get(std::string path) {
  wxpacket::RequestPacket r;
  r.method = "GET";
  r.path = std::move(path);
  r.protocol = "HTTP/1.1";
  r.remoteAddress = "127.0.0.1";
  r.headers = {{"Host", "example.com"}, {"User-Agent", "Mozilla/4.0"}, {"Accept", "*/*"}};
  return r;
}

std::vector<std::uint8_t> SignedRequest() {
  wxpacket::RequestPacket r = Get("/wxapi.php");
  const std::string ts = "1700000000", nonce = "123456789", echostr = "4870912345678901234";
  // Digits sort before the token's letters, and "12..." before "17...".
  const std::string signature = rtl::Utf8Encode(wx::SHA1Hex(nonce + ts + "AbcdefGhijk"));
  r.query = "signature=" + signature + "&timestamp=" + ts + "&nonce=" + nonce + "&echostr=" + echostr;
  r.queryFields = {{"signature", signature}, {"timestamp", ts}, {"nonce", nonce}, {"echostr", echostr}};
  return wxpacket::Encode(r);
}

std::vector<std::uint8_t> FileRequest() { return wxpacket::Encode(Get("/MP_verify_bench.txt")); }

void Serve(benchmark::State& state, const std::vector<std::uint8_t>& request) {
  Module& module = TheModule();
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (auto _ : state) {
    std::copy(request.begin(), request.end(), buffer.begin());
    if (module.execute(buffer.data(), static_cast<std::uint32_t>(buffer.size())) != 0) {
      state.SkipWithError("IWHttpExecute failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SignedVerificationRequest(benchmark::State& state) { Serve(state, SignedRequest()); }
void BM_FileRequest(benchmark::State& state) { Serve(state, FileRequest()); }

// One and two threads: with nothing shared written per request, two serve about twice as many.
// Medians of repetitions, as a busy machine spreads single runs.
BENCHMARK(BM_SignedVerificationRequest)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_FileRequest)->Threads(1)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
