// The engine port of an engine built into a generator library: the version-9
// engine of korvalquenta, or the version-8.9 engine of korvalquenta79.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module_engine.h"
#include "engine/result.h"
#include "engine/vq9.h"
#include "generator/engine_port.h"

namespace korval {


// It groups into the engine's own result, without the C records of a
// library: the stay values' lists are this port's to free.
class BuiltInEngine final : public EnginePort {
public:
    // Groups with `engine`, which outlives this object, and the GHS variant
    // of the current generator (1).
    explicit BuiltInEngine(vq9::ModuleEngine& engine) : BuiltInEngine(engine.engine(), engine.published()) {}
    // The same for any engine of its classification version, with the
    // variables it publishes (rumin of its record width, lgacte, _igs).
    BuiltInEngine(vq9::Engine& engine, const vq9::Published& published) : engine_(engine), published_(published) {}
    BuiltInEngine(const BuiltInEngine&) = delete;
    BuiltInEngine& operator=(const BuiltInEngine&) = delete;
    ~BuiltInEngine() override { release(); }

    bool use_tables(std::string_view table_dir) override;
    const EngineOutput& group(std::span<const char* const> rums) override;
    void release() noexcept override;

private:
    std::span<const std::string_view> records_of(std::int32_t returned, std::span<const char* const> rums);
    // The records of a stay the engine published none for, converted here.
    std::span<const std::string_view> converted_records(std::span<const char* const> rums);

    vq9::Engine& engine_;
    vq9::Published published_;
    std::string table_dir_;
    std::vector<std::string> converted_;
    // The views of the stay's records, as many as it has RUMs.
    std::array<std::string_view, VQ_MAX_RUMS> records_;
    vq9::Grouping grouping_;
    EngineOutput output_;
};

}  // namespace korval
