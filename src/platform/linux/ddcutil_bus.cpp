#include "platform/linux/ddcutil_bus.hpp"

#include "base/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ddcutil_c_api.h>
#include <dlfcn.h>
#include <map>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmora::platform {
namespace {

// The 1.x library; 2.x changed the interface and is another file name.
constexpr const char* library_file = "libddcutil.so.4";
constexpr DDCA_Vcp_Feature_Code brightness_feature = 0x10;

struct DdcutilFunctions {
    decltype(&ddca_ddcutil_version) ddcutil_version = nullptr;
    decltype(&ddca_set_fout) set_fout = nullptr;
    decltype(&ddca_set_max_tries) set_max_tries = nullptr;
    decltype(&ddca_enable_usb_display_detection) enable_usb_display_detection = nullptr;
    decltype(&ddca_rc_name) rc_name = nullptr;
    decltype(&ddca_get_display_info_list2) get_display_info_list2 = nullptr;
    decltype(&ddca_free_display_info_list) free_display_info_list = nullptr;
    decltype(&ddca_redetect_displays) redetect_displays = nullptr;
    decltype(&ddca_open_display2) open_display2 = nullptr;
    decltype(&ddca_close_display) close_display = nullptr;
    decltype(&ddca_get_capabilities_string) get_capabilities_string = nullptr;
    decltype(&ddca_parse_capabilities_string) parse_capabilities_string = nullptr;
    decltype(&ddca_free_parsed_capabilities) free_parsed_capabilities = nullptr;
    decltype(&ddca_get_non_table_vcp_value) get_non_table_vcp_value = nullptr;
    decltype(&ddca_set_non_table_vcp_value) set_non_table_vcp_value = nullptr;
};

template <typename Function> bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// While it lives, whatever is written to standard output goes to standard error instead. The
// library reports to standard output as it loads, before it can be told not to, and some
// programs (velmora-node) speak a protocol there. Holding the stream's lock keeps their lines
// whole and on standard output: their writes wait until it is restored.
class StandardOutputDiverted {
public:
    StandardOutputDiverted()
    {
        flockfile(stdout);
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    StandardOutputDiverted(const StandardOutputDiverted&) = delete;
    StandardOutputDiverted& operator=(const StandardOutputDiverted&) = delete;
    ~StandardOutputDiverted()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
        funlockfile(stdout);
    }

private:
    int m_saved = -1;
};

struct DisplayListDeleter {
    decltype(&ddca_free_display_info_list) free_list = nullptr;
    void operator()(DDCA_Display_Info_List* list) const
    {
        if (list != nullptr) free_list(list);
    }
};
using DisplayInfoList = std::unique_ptr<DDCA_Display_Info_List, DisplayListDeleter>;

std::string fixed_text(const char* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

class DdcutilBus final : public DdcBus {
public:
    explicit DdcutilBus(DdcBusLimits limits)
        : m_limits(limits)
    {
    }

    ~DdcutilBus() override
    {
        for (auto& [handle, display] : m_open)
            m_functions.close_display(display);
    }

    Result<std::vector<DdcDisplay>> displays(DdcDetection detection) override
    {
        VELMORA_TRY(load());
        if (detection == DdcDetection::Fresh && m_list) {
            // Display references die with a new detection: nothing may stay open across it.
            if (!m_open.empty()) return fail("DDC displays are still open");
            m_list.reset();
            m_offers.clear();
            if (const DDCA_Status status = m_functions.redetect_displays(); status != 0)
                return fail_format("the DDC buses could not be probed again ({})", status_name(status));
        }
        if (!m_list) {
            DDCA_Display_Info_List* list = nullptr;
            if (const DDCA_Status status = m_functions.get_display_info_list2(false, &list); status != 0)
                return fail_format("the DDC buses could not be probed ({})", status_name(status));
            m_list = DisplayInfoList(list, DisplayListDeleter { m_functions.free_display_info_list });
            ++m_generation;
        }
        std::vector<DdcDisplay> result;
        for (int index = 0; m_list && index < m_list->ct; ++index) {
            const DDCA_Display_Info& info = m_list->info[index];
            DdcDisplay display;
            display.token = (m_generation << 16) | static_cast<std::uint64_t>(index);
            display.edid.assign(std::begin(info.edid_bytes), std::end(info.edid_bytes));
            std::string bus = "usb";
            if (info.path.io_mode == DDCA_IO_I2C) {
                bus = "i2c-" + std::to_string(info.path.path.i2c_busno);
                display.connector
                    = drm_connector_of_i2c_bus("/sys/class/drm", info.path.path.i2c_busno).value_or("");
            }
            display.description = bus + " " + fixed_text(info.mfg_id, sizeof info.mfg_id) + " "
                + fixed_text(info.model_name, sizeof info.model_name);
            result.push_back(std::move(display));
        }
        return result;
    }

    Result<DdcHandle> open(const DdcDisplay& display) override
    {
        VELMORA_TRY(load());
        const std::uint64_t index = display.token & 0xFFFF;
        if (!m_list || display.token >> 16 != m_generation || index >= static_cast<std::uint64_t>(m_list->ct))
            return fail("the display is no longer on the DDC bus");
        DDCA_Display_Handle opened = nullptr;
        // Not waiting: another program holding the display must not hold this thread.
        if (const DDCA_Status status = m_functions.open_display2(m_list->info[index].dref, false, &opened);
            status != 0)
            return fail_format("the display could not be opened ({})", status_name(status));
        const DdcHandle handle = m_next_handle++;
        m_open[handle] = opened;
        m_open_display[handle] = display.token;
        return handle;
    }

    Result<bool> offers_brightness(DdcHandle handle) override
    {
        VELMORA_TRY_ASSIGN(DDCA_Display_Handle display, opened(handle));
        const std::uint64_t token = m_open_display[handle];
        // Reading the capabilities takes many exchanges; they do not change while connected.
        if (auto known = m_offers.find(token); known != m_offers.end()) return known->second;
        char* text = nullptr;
        if (const DDCA_Status status = m_functions.get_capabilities_string(display, &text); status != 0)
            return fail_format("the capabilities could not be read ({})", status_name(status));
        DDCA_Capabilities* parsed = nullptr;
        const DDCA_Status status = m_functions.parse_capabilities_string(text, &parsed);
        std::free(text);
        if (status != 0 || parsed == nullptr)
            return fail_format("the capabilities could not be parsed ({})", status_name(status));
        bool offers = false;
        for (int index = 0; index < parsed->vcp_code_ct; ++index)
            offers = offers || parsed->vcp_codes[index].feature_code == brightness_feature;
        m_functions.free_parsed_capabilities(parsed);
        m_offers[token] = offers;
        return offers;
    }

    Result<DdcBrightness> read_brightness(DdcHandle handle) override
    {
        VELMORA_TRY_ASSIGN(DDCA_Display_Handle display, opened(handle));
        DDCA_Non_Table_Vcp_Value value {};
        if (const DDCA_Status status
            = m_functions.get_non_table_vcp_value(display, brightness_feature, &value);
            status != 0)
            return fail_format("the brightness could not be read ({})", status_name(status));
        // Continuous features count from 0 to the maximum the monitor reports.
        return DdcBrightness { 0, static_cast<std::uint32_t>(value.sh) << 8 | value.sl,
            static_cast<std::uint32_t>(value.mh) << 8 | value.ml };
    }

    Result<void> write_brightness(DdcHandle handle, std::uint32_t value) override
    {
        VELMORA_TRY_ASSIGN(DDCA_Display_Handle display, opened(handle));
        if (value > 0xFFFF) return fail_format("brightness {} does not fit the monitor's control", value);
        if (const DDCA_Status status = m_functions.set_non_table_vcp_value(display, brightness_feature,
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF));
            status != 0)
            return fail_format("the brightness could not be set ({})", status_name(status));
        return {};
    }

    Result<void> close(DdcHandle handle) override
    {
        VELMORA_TRY_ASSIGN(DDCA_Display_Handle display, opened(handle));
        m_open.erase(handle);
        m_open_display.erase(handle);
        if (const DDCA_Status status = m_functions.close_display(display); status != 0)
            return fail_format("the display could not be closed ({})", status_name(status));
        return {};
    }

private:
    Result<void> load()
    {
        if (!m_load_result) m_load_result = load_library();
        if (!*m_load_result) return fail(m_load_result->error());
        return {};
    }

    Result<void> load_library()
    {
        // Its first words, as it loads and as it is first called, are not for standard output.
        StandardOutputDiverted diverted;
        // Never unloaded: the library may leave exit handlers behind.
        void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return fail_format("{} could not be loaded", library_file);
        DdcutilFunctions f;
        const bool complete = resolve(library, "ddca_ddcutil_version", f.ddcutil_version)
            && resolve(library, "ddca_set_fout", f.set_fout)
            && resolve(library, "ddca_set_max_tries", f.set_max_tries)
            && resolve(library, "ddca_enable_usb_display_detection", f.enable_usb_display_detection)
            && resolve(library, "ddca_rc_name", f.rc_name)
            && resolve(library, "ddca_get_display_info_list2", f.get_display_info_list2)
            && resolve(library, "ddca_free_display_info_list", f.free_display_info_list)
            && resolve(library, "ddca_redetect_displays", f.redetect_displays)
            && resolve(library, "ddca_open_display2", f.open_display2)
            && resolve(library, "ddca_close_display", f.close_display)
            && resolve(library, "ddca_get_capabilities_string", f.get_capabilities_string)
            && resolve(library, "ddca_parse_capabilities_string", f.parse_capabilities_string)
            && resolve(library, "ddca_free_parsed_capabilities", f.free_parsed_capabilities)
            && resolve(library, "ddca_get_non_table_vcp_value", f.get_non_table_vcp_value)
            && resolve(library, "ddca_set_non_table_vcp_value", f.set_non_table_vcp_value);
        if (!complete) return fail_format("{} lacks a function this program uses", library_file);
        // From here on its reports are dropped. The setting is per thread: this is the thread
        // that calls the library.
        f.set_fout(nullptr);
        const DDCA_Ddcutil_Version_Spec version = f.ddcutil_version();
        if (version.major != 1) return fail_format("{} is version {}, not 1", library_file, version.major);
        f.set_max_tries(DDCA_WRITE_READ_TRIES, m_limits.exchange_tries);
        f.set_max_tries(DDCA_WRITE_ONLY_TRIES, m_limits.exchange_tries);
        f.set_max_tries(DDCA_MULTI_PART_TRIES, m_limits.multi_part_tries);
        // Monitors that take brightness over USB are rare; probing for them costs time.
        f.enable_usb_display_detection(false);
        VELMORA_DEBUG(log_targets::input, "DDC brightness uses {} {}.{}.{}", library_file, version.major,
            version.minor, version.micro);
        m_functions = f;
        return {};
    }

    Result<DDCA_Display_Handle> opened(DdcHandle handle) const
    {
        auto found = m_open.find(handle);
        if (found == m_open.end()) return fail("the DDC display is not open");
        return found->second;
    }

    std::string status_name(DDCA_Status status) const
    {
        const char* name = m_functions.rc_name != nullptr ? m_functions.rc_name(status) : nullptr;
        return name != nullptr ? std::string(name) : std::to_string(status);
    }

    DdcBusLimits m_limits;
    std::optional<Result<void>> m_load_result;
    DdcutilFunctions m_functions;
    DisplayInfoList m_list;
    std::uint64_t m_generation = 0;
    std::map<DdcHandle, DDCA_Display_Handle> m_open;
    std::map<DdcHandle, std::uint64_t> m_open_display;
    std::map<std::uint64_t, bool> m_offers;
    DdcHandle m_next_handle = 1;
};

} // namespace

std::unique_ptr<DdcBus> make_ddcutil_bus(DdcBusLimits limits)
{
    return std::make_unique<DdcutilBus>(limits);
}

std::optional<std::string> drm_connector_of_i2c_bus(const std::filesystem::path& drm_root, int bus_number)
{
    const std::string bus = "i2c-" + std::to_string(bus_number);
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(drm_root, error)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (!name.starts_with("card") || dash == std::string::npos) continue;
        // DisplayPort's channel is a bus below the connector; the others link theirs as "ddc".
        const bool own_bus = std::filesystem::exists(entry.path() / bus, error);
        const bool linked = std::filesystem::is_symlink(entry.path() / "ddc", error)
            && std::filesystem::read_symlink(entry.path() / "ddc", error).filename() == bus;
        if (own_bus || linked) found.push_back(name.substr(dash + 1));
    }
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

} // namespace velmora::platform
