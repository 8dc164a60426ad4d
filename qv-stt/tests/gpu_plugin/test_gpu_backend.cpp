// A ggml back-end plug-in for tests only, never shipped: it registers one device of GPU
// type whose work the CPU back-end does, so that loading a model on a GPU, the check that
// whisper.cpp took it, the injected GPU faults and the fall-back to the CPU all run for
// real on a machine without a GPU. ggml loads only files named after a back-end it knows,
// so the build names this file like the Vulkan plug-in.

#include <ggml-backend-impl.h>
#include <ggml-backend.h>

#include <cstddef>
#include <string_view>

namespace {

constexpr const char* backend_reg_name = "TestGPU";
constexpr const char* test_device_name = "TestGPU0";
constexpr const char* test_description = "Tolvane Test GPU 8GB";
constexpr std::size_t test_memory_total = std::size_t{8} << 30;
constexpr std::size_t test_memory_free = std::size_t{6} << 30;

ggml_backend_dev_t cpu_device() {
    return ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
}

// The backend: a CPU backend behind this device's name.
struct Stream {
    ggml_backend_t cpu = nullptr;
};

ggml_guid_t backend_guid() {
    static ggml_guid guid = {0x51, 0x76, 0x74, 0x65, 0x73, 0x74, 0x67, 0x70,
                             0x75, 0x2d, 0x74, 0x6f, 0x6c, 0x76, 0x61, 0x6e};
    return &guid;
}

const char* backend_name(ggml_backend_t) {
    return test_device_name;
}

void backend_free(ggml_backend_t backend) {
    auto* stream = static_cast<Stream*>(backend->context);
    ggml_backend_free(stream->cpu);
    delete stream;
    delete backend;
}

ggml_status backend_compute(ggml_backend_t backend, ggml_cgraph* graph) {
    return ggml_backend_graph_compute(static_cast<Stream*>(backend->context)->cpu, graph);
}

// whisper.cpp sets the thread count through the registry of each backend's device.
void set_n_threads(ggml_backend_t backend, int n_threads) {
    ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(cpu_device());
    auto fn = reinterpret_cast<ggml_backend_set_n_threads_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads"));
    if (fn) fn(static_cast<Stream*>(backend->context)->cpu, n_threads);
}

const ggml_backend_i backend_iface = {
    /* get_name */ backend_name,
    /* free */ backend_free,
    /* set_tensor_async */ nullptr,
    /* get_tensor_async */ nullptr,
    /* set_tensor_2d_async */ nullptr,
    /* get_tensor_2d_async */ nullptr,
    /* cpy_tensor_async */ nullptr,
    /* synchronize */ nullptr,
    /* graph_plan_create */ nullptr,
    /* graph_plan_free */ nullptr,
    /* graph_plan_update */ nullptr,
    /* graph_plan_compute */ nullptr,
    /* graph_compute */ backend_compute,
    /* event_record */ nullptr,
    /* event_wait */ nullptr,
    /* graph_optimize */ nullptr,
};

const char* device_name(ggml_backend_dev_t) {
    return test_device_name;
}

const char* device_description(ggml_backend_dev_t) {
    return test_description;
}

void device_memory(ggml_backend_dev_t, std::size_t* free, std::size_t* total) {
    *free = test_memory_free;
    *total = test_memory_total;
}

enum ggml_backend_dev_type device_type(ggml_backend_dev_t) {
    return GGML_BACKEND_DEVICE_TYPE_GPU;
}

void device_props(ggml_backend_dev_t dev, ggml_backend_dev_props* props) {
    props->name = test_device_name;
    props->description = test_description;
    device_memory(dev, &props->memory_free, &props->memory_total);
    props->type = GGML_BACKEND_DEVICE_TYPE_GPU;
    props->device_id = nullptr;
    props->caps = {false, false, false, false};
}

ggml_backend_t device_init(ggml_backend_dev_t dev, const char*) {
    ggml_backend_t cpu = ggml_backend_dev_init(cpu_device(), nullptr);
    if (!cpu) return nullptr;
    return new ggml_backend{backend_guid(), backend_iface, dev, new Stream{cpu}};
}

ggml_backend_buffer_type_t device_buffer_type(ggml_backend_dev_t) {
    return ggml_backend_dev_buffer_type(cpu_device());
}

bool device_supports_op(ggml_backend_dev_t, const ggml_tensor* op) {
    return ggml_backend_dev_supports_op(cpu_device(), op);
}

bool device_supports_buft(ggml_backend_dev_t, ggml_backend_buffer_type_t buft) {
    return ggml_backend_buft_is_host(buft);
}

const ggml_backend_device_i device_iface = {
    /* get_name */ device_name,
    /* get_description */ device_description,
    /* get_memory */ device_memory,
    /* get_type */ device_type,
    /* get_props */ device_props,
    /* init_backend */ device_init,
    /* get_buffer_type */ device_buffer_type,
    /* get_host_buffer_type */ nullptr,
    /* buffer_from_host_ptr */ nullptr,
    /* supports_op */ device_supports_op,
    /* supports_buft */ device_supports_buft,
    /* offload_op */ nullptr,
    /* event_new */ nullptr,
    /* event_free */ nullptr,
    /* event_synchronize */ nullptr,
};

const char* reg_name(ggml_backend_reg_t) {
    return backend_reg_name;
}

std::size_t reg_device_count(ggml_backend_reg_t) {
    return 1;
}

ggml_backend_dev_t reg_device(ggml_backend_reg_t reg, std::size_t) {
    static ggml_backend_device device = {device_iface, reg, nullptr};
    return &device;
}

void* reg_proc_address(ggml_backend_reg_t, const char* name) {
    if (std::string_view(name) == "ggml_backend_set_n_threads") return reinterpret_cast<void*>(set_n_threads);
    return nullptr;
}

const ggml_backend_reg_i reg_iface = {
    /* get_name */ reg_name,
    /* get_device_count */ reg_device_count,
    /* get_device */ reg_device,
    /* get_proc_address */ reg_proc_address,
};

ggml_backend_reg_t test_gpu_reg() {
    static ggml_backend_reg reg = {GGML_BACKEND_API_VERSION, reg_iface, nullptr};
    return &reg;
}

}  // namespace

GGML_BACKEND_DL_IMPL(test_gpu_reg)
