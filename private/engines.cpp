#include "private/engines.h"

#include <algorithm>
#include <cstring>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/c_records.h"

namespace korvalp {

namespace {

// Engine values of a stay that stopped before its internal records were
// published in rumin: RUMs of different format versions (2), no storage (3),
// tables that cannot be opened (8).
bool records_published(std::int32_t returned) { return returned != 2 && returned != 3 && returned != 8; }

// The version-8.9 grp_result holds its two-digit return code at bytes 21-22
// of the record, the third and fourth characters of the return code field;
// the reader of the C records takes the code from the field's start. The
// record is the port's own, cleared before each call: moved in place.
void move_return_code_first(grp_result& res89) {
    const char tens = res89.return_code[2];
    const char units = res89.return_code[3];
    std::memset(res89.return_code, 0, sizeof res89.return_code);
    res89.return_code[0] = tens;
    res89.return_code[1] = units;
}

void read_ghs89(const GhsRecord89& from, vq9::GhsOutcome& to) {
    to = vq9::GhsOutcome{};
    std::memcpy(to.ghs.data(), from.ghs, to.ghs.size());
    for (std::size_t k = 0; k < to.ghs.size(); ++k)
        if (to.ghs[k] == '\0') std::fill(to.ghs.begin() + static_cast<std::ptrdiff_t>(k), to.ghs.end(), '\0');
    to.high_days = from.high_days;
    to.short_stay = from.short_stay;
    to.rea_days = from.rea_days;
    to.dialysis_acts = from.dialysis_acts;
    to.act_count_1 = from.act_count_1;
    to.act_count_2 = from.act_count_2;
    to.act_count_3 = from.act_count_3;
    to.act_group_type = from.act_group_type;
    to.has_z7580 = from.has_z7580;
    to.entry_exit_zero = from.entry_exit_zero;
}

template <typename T>
T* variable(const LoadedLibrary& lib, const char* name) {
    return static_cast<T*>(lib.symbol(name));
}

}  // namespace

// --- The port -----------------------------------------------------------------

bool LoadedEnginePort::use_tables(std::string_view table_dir) {
    if (table_dir.size() >= sizeof input_.table_dir) return false;
    std::memset(input_.table_dir, 0, sizeof input_.table_dir);
    std::memcpy(input_.table_dir, table_dir.data(), table_dir.size());
    return true;
}

const korval::EngineOutput& LoadedEnginePort::group(std::span<const char* const> rums) {
    const std::size_t n = std::min<std::size_t>(rums.size(), VQ_MAX_RUMS);
    // grp reads the first rum_count entries only.
    for (std::size_t i = 0; i < n; ++i) input_.rum[i] = const_cast<char*>(rums[i]);
    input_.rum_count = static_cast<std::int32_t>(n);
    input_.variant = variant_;
    *bound_.igs = 0;
    // A version or a code left by an earlier stay must not show for this one.
    std::memset(res_.classif_version, 0, sizeof res_.classif_version);
    std::memset(res_.return_code, 0, sizeof res_.return_code);
    info_ = stay_info{};
    std::int32_t returned = 0;
    grouped_ = true;
    if (engine_ == Engine::v9) {
        returned = reinterpret_cast<BoundEngine::Grp>(bound_.grp)(input_, &res_, &ghs9_, &info_);
        korval::read_c_records(res_, ghs9_, info_, grouping_);
    } else {
        returned = reinterpret_cast<BoundEngine::Grp>(bound_.grp)(input_, &res_, reinterpret_cast<ghs_result*>(&ghs89_),
                                                                 &info_);
        move_return_code_first(res_);
        korval::read_c_records(res_, info_, grouping_);
        read_ghs89(ghs89_, grouping_.ghs);
    }
    output_ = korval::EngineOutput{.returned = returned,
                                   .grouping = &grouping_,
                                   .records = records_of(returned, rums.first(n)),
                                   .act_code_length = *bound_.lgacte,
                                   .highest_igs = *bound_.igs};
    return output_;
}

std::span<const std::string_view> LoadedEnginePort::records_of(std::int32_t returned,
                                                               std::span<const char* const> rums) {
    // group() gives at most VQ_MAX_RUMS texts, one view each.
    const std::size_t n = std::min(rums.size(), records_.size());
    if (records_published(returned)) {
        const std::size_t width = record_width();
        const char* record = bound_.rumin;
        for (std::size_t i = 0; i < n; ++i, record += width) records_[i] = std::string_view(record, width);
        return {records_.data(), n};
    }
    converted_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        converted_[i] = record_from_text(rums[i] != nullptr ? rums[i] : "", engine_);
        records_[i] = converted_[i];
    }
    return {records_.data(), n};
}

// libvq9's free_ptr frees the lists of the stay_info its last grp was given:
// it is called only after a grp of this library, never after another
// engine's stay. libvq89 keeps its storage until its next call. Either way
// the lists are not this port's, and are forgotten here.
void LoadedEnginePort::release() noexcept {
    if (grouped_ && bound_.free_ptr != nullptr) bound_.free_ptr();
    grouped_ = false;
    info_.diag_list = nullptr;
    info_.act_list = nullptr;
    grouping_.stay.diag_list = nullptr;
    grouping_.stay.act_list = nullptr;
}

// --- The binding ----------------------------------------------------------------

BindResult EngineLibraries::Set::bind() {
    if (!lib89.loaded() || !lib9.loaded()) return BindResult::not_loaded;

    BoundEngine e89;
    BoundEngine e9;
    e89.grp = lib89.symbol("grp");
    e9.grp = lib9.symbol("grp");
    e9.free_ptr = reinterpret_cast<void (*)()>(lib9.symbol("free_ptr"));
    if (e89.grp == nullptr || e9.grp == nullptr) return BindResult::no_entry;

    e89.rumin = variable<char>(lib89, "rumin");
    e9.rumin = variable<char>(lib9, "rumin");
    e89.igs = variable<std::int32_t>(lib89, "_igs");
    e9.igs = variable<std::int32_t>(lib9, "_igs");
    e89.lgacte = variable<std::int32_t>(lib89, "lgacte");
    e9.lgacte = variable<std::int32_t>(lib9, "lgacte");
    for (const BoundEngine* e : {&e89, &e9})
        if (e->rumin == nullptr || e->igs == nullptr || e->lgacte == nullptr) return BindResult::no_variable;

    port89.bind(e89);
    port9.bind(e9);
    return BindResult::bound;
}

void EngineLibraries::Set::unload() noexcept {
    // Whatever a port holds of a stay goes back before its library.
    port89.release();
    port9.release();
    port89.bind(BoundEngine{});
    port9.bind(BoundEngine{});
    lib89.unload();
    lib9.unload();
}

bool EngineLibraries::use_tables(std::string_view folder9, std::string_view folder89) {
    folder9_.assign(folder9);
    folder89_.assign(folder89);
    for (Set& s : sets_)
        if (!s.port9.use_tables(folder9) || !s.port89.use_tables(folder89)) return false;
    return true;
}

BindResult EngineLibraries::bind(const std::string& folder) {
    Set& first = sets_.front();
    first.lib89 = LoadedLibrary::load("libvq89.so", folder);
    first.lib9 = LoadedLibrary::load("libvq9.so", folder);
    return first.bind();
}

std::size_t EngineLibraries::add_workers(std::size_t workers, std::string& reason) {
    const auto give_up = [this](std::string& why, std::string text) {
        while (sets_.size() > 1) sets_.pop_back();  // each set unloads its copies
        why = std::move(text);
        return sets_.size();
    };
    while (sets_.size() < workers) {
        const Set& first = sets_.front();
        std::string why;
        LoadedLibrary copy89 = first.lib89.private_copy(why);
        if (!copy89.loaded()) return give_up(reason, "libvq89.so: " + why);
        LoadedLibrary copy9 = first.lib9.private_copy(why);
        if (!copy9.loaded()) return give_up(reason, "libvq9.so: " + why);
        Set& s = sets_.emplace_back(variant_);
        s.lib89 = std::move(copy89);
        s.lib9 = std::move(copy9);
        if (s.bind() != BindResult::bound) return give_up(reason, "a copy of the engines does not bind as they do");
        if (!s.port9.use_tables(folder9_) || !s.port89.use_tables(folder89_))
            return give_up(reason, "the table folders do not fit the engines' field");
    }
    return sets_.size();
}

void EngineLibraries::unload() noexcept {
    for (Set& s : sets_) s.unload();
}

// --- Records of a stay the engine did not publish ----------------------------------

namespace {

template <std::size_t W>
void copy_field(std::string& rec, vq9::F<W> to, std::string_view text, vq9::F<W> from) {
    if (to.pos == vq9::kNotHeld || from.pos == vq9::kNotHeld) return;
    const std::string_view v = common::field(text, from);
    rec.replace(to.pos, v.size(), v);
}

}  // namespace

std::string record_from_text(std::string_view text, Engine engine) {
    const vq9::RecordLayout& r = engine == Engine::v9 ? vq9::kRecord9 : vq9::kRecord89;
    std::string rec(r.width, ' ');
    const std::string_view version = common::field(text, vq9::kText011.version);
    const vq9::TextLayout* t = vq9::find_format(vq9::kFormats9, version);
    if (t == nullptr) t = vq9::find_format(vq9::kFormats89, version);
    // The identity fields lie at the same places in every format.
    copy_field(rec, r.finess, text, vq9::kText011.finess);
    copy_field(rec, r.version, text, vq9::kText011.version);
    copy_field(rec, r.rss, text, vq9::kText011.rss);
    if (t == nullptr) return rec;
    copy_field(rec, r.birth_date, text, t->birth_date);
    copy_field(rec, r.sex, text, t->sex);
    copy_field(rec, r.unit, text, t->unit);
    copy_field(rec, r.unit_type, text, t->unit_type);
    copy_field(rec, r.second_type, text, t->second_type);
    copy_field(rec, r.entry_date, text, t->entry_date);
    copy_field(rec, r.entry_mode, text, t->entry_mode);
    copy_field(rec, r.provenance, text, t->provenance);
    copy_field(rec, r.exit_date, text, t->exit_date);
    copy_field(rec, r.exit_mode, text, t->exit_mode);
    copy_field(rec, r.destination, text, t->destination);
    copy_field(rec, r.postal_code, text, t->postal_code);
    copy_field(rec, r.weight, text, t->weight);
    copy_field(rec, r.sessions, text, t->sessions);
    return rec;
}

}  // namespace korvalp
