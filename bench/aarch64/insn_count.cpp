// A plugin of qemu-user: counts the guest instructions run, in all and by
// function (the symbol of each translated block's first instruction), and
// writes them to the file of its argument out=FILE at the end. The few
// declarations of qemu's plugin interface (version 1, qemu 7) that it uses
// are its own: Debian ships no header for them.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

extern "C" {
typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t {
    const char *target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
__attribute__((visibility("default"))) extern int qemu_plugin_version;
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                                               char **argv);
}

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

namespace {
std::map<std::string, uint64_t> by_function;  // nodes stay where they are: the counters' addresses
const char *report_path = nullptr;

void on_translation(qemu_plugin_id_t, struct qemu_plugin_tb *tb)
{
    const size_t count = qemu_plugin_tb_n_insns(tb);
    if (count == 0)
        return;
    const char *symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    uint64_t &counter = by_function[symbol != nullptr ? symbol : "?"];
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &counter, count);
}

void on_exit(qemu_plugin_id_t, void *)
{
    FILE *report = report_path != nullptr ? std::fopen(report_path, "w") : stderr;
    uint64_t total = 0;
    for (const auto &[name, count] : by_function)
        total += count;
    std::fprintf(report, "total %llu\n", static_cast<unsigned long long>(total));
    for (const auto &[name, count] : by_function)
        if (count > 0)
            std::fprintf(report, "%llu %s\n", static_cast<unsigned long long>(count), name.c_str());
    if (report != stderr)
        std::fclose(report);
}
}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *, int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        if (std::string(argv[i]).rfind("out=", 0) == 0)
            report_path = argv[i] + 4;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}
