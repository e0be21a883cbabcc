#include "platform/win32/win32_brightness.hpp"
#include "platform/win32/win32_text.hpp"

#include <objbase.h>
#include <oleauto.h>
#include <utility>
#include <vector>
#include <wbemidl.h>

namespace velmora::platform::win32 {
namespace {

// One COM interface pointer, released once.
template <typename Interface> class ComPointer {
public:
    ComPointer() = default;
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ComPointer(ComPointer&& other) noexcept
        : m_pointer(std::exchange(other.m_pointer, nullptr))
    {
    }
    ComPointer& operator=(ComPointer&&) = delete;
    ~ComPointer()
    {
        if (m_pointer != nullptr) m_pointer->Release();
    }
    Interface* operator->() const { return m_pointer; }
    Interface* get() const { return m_pointer; }
    Interface** out() { return &m_pointer; }
    void** out_void() { return reinterpret_cast<void**>(&m_pointer); }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    Interface* m_pointer = nullptr;
};

class Bstr {
public:
    explicit Bstr(const wchar_t* text)
        : m_text(SysAllocString(text))
    {
    }
    explicit Bstr(const std::wstring& text)
        : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};

class Variant {
public:
    Variant() { VariantInit(&m_value); }
    ~Variant() { VariantClear(&m_value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &m_value; }
    const VARIANT& value() const { return m_value; }

private:
    VARIANT m_value;
};

// COM on the brightness thread for one request; a thread already in COM keeps its own mode.
class ComApartment {
public:
    ComApartment()
        : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

Error com_error(std::string_view sentence, HRESULT result)
{
    return Error::wrap(sentence, Error::format("COM error 0x{:08X}", static_cast<unsigned long>(result)));
}

struct PanelRecord {
    std::string instance_name;
    std::uint8_t current = 0;
    std::vector<std::uint8_t> levels;
};

std::optional<std::string> text_property(IWbemClassObject& object, const wchar_t* name)
{
    Variant value;
    if (FAILED(object.Get(name, 0, value.get(), nullptr, nullptr)) || value.value().vt != VT_BSTR)
        return std::nullopt;
    return to_utf8(std::wstring_view(value.value().bstrVal, SysStringLen(value.value().bstrVal)));
}

std::optional<std::uint32_t> number_property(IWbemClassObject& object, const wchar_t* name)
{
    Variant value;
    if (FAILED(object.Get(name, 0, value.get(), nullptr, nullptr))) return std::nullopt;
    Variant number;
    if (FAILED(VariantChangeType(number.get(), value.get(), 0, VT_UI4))) return std::nullopt;
    return number.value().ulVal;
}

std::vector<std::uint8_t> levels_property(IWbemClassObject& object)
{
    Variant value;
    std::vector<std::uint8_t> levels;
    if (FAILED(object.Get(L"Level", 0, value.get(), nullptr, nullptr))) return levels;
    if (value.value().vt != (VT_ARRAY | VT_UI1) || value.value().parray == nullptr) return levels;
    SAFEARRAY* array = value.value().parray;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG index = lower; index <= upper; ++index) {
        std::uint8_t level = 0;
        if (SUCCEEDED(SafeArrayGetElement(array, &index, &level))) levels.push_back(level);
    }
    return levels;
}

class WmiConnection {
public:
    static Result<WmiConnection> open()
    {
        WmiConnection connection;
        ComPointer<IWbemLocator> locator;
        HRESULT result = CoCreateInstance(
            CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.out_void());
        if (FAILED(result)) return fail(com_error("Windows WMI brightness service is unavailable", result));
        const Bstr space(L"ROOT\\WMI");
        result = locator->ConnectServer(
            space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, connection.m_services.out());
        if (FAILED(result)) return fail(com_error("Windows WMI brightness service is unavailable", result));
        CoSetProxyBlanket(connection.m_services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
            RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        return connection;
    }
    WmiConnection(WmiConnection&&) = default;

    // Every object the query answers with, handed to `take` one at a time.
    template <typename Take> HRESULT each(const wchar_t* query, Take take) const
    {
        const Bstr language(L"WQL");
        const Bstr text(query);
        ComPointer<IEnumWbemClassObject> objects;
        const HRESULT result = m_services->ExecQuery(language.get(), text.get(),
            WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, objects.out());
        if (FAILED(result)) return result;
        for (;;) {
            ComPointer<IWbemClassObject> object;
            ULONG returned = 0;
            const HRESULT next = objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, object.out(), &returned);
            if (FAILED(next)) return next;
            if (returned == 0) return S_OK;
            take(*object.get());
        }
    }

    Result<void> set_brightness(const std::string& object_path, std::uint8_t level) const
    {
        const Bstr class_name(L"WmiMonitorBrightnessMethods");
        const Bstr method(L"WmiSetBrightness");
        const Bstr path(to_wide(object_path));
        ComPointer<IWbemClassObject> methods_class;
        HRESULT result = m_services->GetObject(class_name.get(), 0, nullptr, methods_class.out(), nullptr);
        ComPointer<IWbemClassObject> input_class;
        if (SUCCEEDED(result)) result = methods_class->GetMethod(method.get(), 0, input_class.out(), nullptr);
        ComPointer<IWbemClassObject> input;
        if (SUCCEEDED(result)) result = input_class->SpawnInstance(0, input.out());
        if (SUCCEEDED(result)) {
            VARIANT timeout {};
            timeout.vt = VT_I4;
            timeout.lVal = 0;
            result = input->Put(L"Timeout", 0, &timeout, 0);
        }
        if (SUCCEEDED(result)) {
            VARIANT brightness {};
            brightness.vt = VT_UI1;
            brightness.bVal = level;
            result = input->Put(L"Brightness", 0, &brightness, 0);
        }
        ComPointer<IWbemClassObject> output;
        if (SUCCEEDED(result))
            result = m_services->ExecMethod(
                path.get(), method.get(), 0, nullptr, input.get(), output.out(), nullptr);
        if (FAILED(result))
            return fail(com_error("Windows rejected the integrated brightness adjustment", result));
        // The method declares no output on some systems: no answer is no refusal.
        const auto answer = output ? number_property(*output.get(), L"ReturnValue") : std::nullopt;
        if (answer && *answer != 0)
            return fail(Error::format("Windows rejected the integrated brightness adjustment ({})", *answer));
        return {};
    }

private:
    WmiConnection() = default;
    ComPointer<IWbemServices> m_services;
};

} // namespace

Result<void> step_panel_over_wmi(const std::optional<std::string>& device_path, bool up)
{
    const ComApartment apartment;
    if (!apartment.usable())
        return fail(com_error("Windows WMI brightness service is unavailable", apartment.result()));
    VELMORA_TRY_ASSIGN(const auto connection, WmiConnection::open());

    std::vector<PanelRecord> panels;
    HRESULT result = connection.each(
        L"SELECT CurrentBrightness, InstanceName, Level FROM WmiMonitorBrightness WHERE Active = TRUE",
        [&](IWbemClassObject& object) {
            panels.push_back({ text_property(object, L"InstanceName").value_or(""),
                static_cast<std::uint8_t>(number_property(object, L"CurrentBrightness").value_or(0)),
                levels_property(object) });
        });
    if (FAILED(result))
        return fail(com_error("Windows could not read integrated display brightness", result));
    std::vector<std::string> names;
    for (const PanelRecord& panel : panels)
        names.push_back(panel.instance_name);
    VELMORA_TRY_ASSIGN(const std::size_t chosen, choose_panel_instance(names, device_path));
    const PanelRecord& panel = panels[chosen];
    const auto level = panel_brightness_level(panel.levels, panel.current, up);
    // Already at the end of its range.
    if (!level) return {};

    std::vector<std::string> setter_names;
    std::vector<std::string> setter_paths;
    result
        = connection.each(L"SELECT __Path, InstanceName FROM WmiMonitorBrightnessMethods WHERE Active = TRUE",
            [&](IWbemClassObject& object) {
                setter_names.push_back(text_property(object, L"InstanceName").value_or(""));
                setter_paths.push_back(text_property(object, L"__Path").value_or(""));
            });
    if (FAILED(result))
        return fail(com_error("Windows could not find the integrated brightness setter", result));
    VELMORA_TRY_ASSIGN(const std::size_t setter, choose_panel_setter(setter_names, panel.instance_name));
    return connection.set_brightness(setter_paths[setter], *level);
}

} // namespace velmora::platform::win32
