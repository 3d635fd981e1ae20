// The exported entry of korvalquenta79.
#include "generator79/korval79.h"

#include "generator/built_in_engine.h"
#include "generator79/engine79.h"
#include "generator79/run79.h"

namespace {

// A std::string must not be built from a null pointer, so a null argument becomes an empty path.
std::string text_or_empty(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

}  // namespace

extern "C" VQ_API int32_t korval79(const char* rss_file, const char* rsa_file, const char* table_dir,
                                   const char* sequence_file, const char* log_file,
                                   const char* differences_file) {
    // No exception may leave through the C interface, so the copies, the first-use construction of
    // the engine and the run all sit inside the try.
    try {
        const korvalquenta79::Paths79 paths{.rss = text_or_empty(rss_file),
                                      .rsa = text_or_empty(rsa_file),
                                      .table_dir = text_or_empty(table_dir),
                                      .sequence = text_or_empty(sequence_file),
                                      .log = text_or_empty(log_file),
                                      .differences = text_or_empty(differences_file)};
        // The engine outlives this call: later calls get the same object, while the port is made
        // anew each time.
        korval::BuiltInEngine port(korvalquenta79::built_in_engine(), korvalquenta79::built_in_engine_variables());
        return korvalquenta79::run_korval79(paths, port);
    } catch (...) {  // the arguments could not be copied
        return KORVAL79_NO_STORAGE;
    }
}
