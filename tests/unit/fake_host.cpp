#include "fake_host.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "command/copy_command.h"
#include "streams/text_stream.h"

FakeHost fake;

namespace {

std::jmp_buf *exit_point = nullptr;

void record(const char *service, int handle, std::string bytes, std::int64_t argument, std::int64_t result)
{
    fake.calls.push_back(FakeCall{service, handle, std::move(bytes), argument, result});
}

FakeHandle *find(int handle)
{
    auto it = fake.handles.find(handle);
    return it == fake.handles.end() ? nullptr : &it->second;
}

// The next scripted answer, or the default when the script has run out.
long next_answer(std::deque<long> &script, long otherwise)
{
    if (script.empty())
        return otherwise;
    const long answer = script.front();
    script.pop_front();
    return answer;
}

// The fault injected into the call about to be recorded, if any.
const FakeFault *injected()
{
    auto it = fake.faults.find(fake.calls.size());
    return it == fake.faults.end() ? nullptr : &it->second;
}

bool refused_now()
{
    const FakeFault *fault = injected();
    return fault != nullptr && *fault == FakeFault::REFUSED;
}

// Files and devices answer moves; pipes and sockets refuse them.
bool seekable(HandleKind kind)
{
    return kind != HandleKind::PIPE && kind != HandleKind::SOCKET;
}

}  // namespace

void fake_reset()
{
    fake = FakeHost{};
    fake.opened_kind = HandleKind::LOCAL_FILE;
    fake.mode = ProcessorMode::PROTECTED;
    fake.exit_status = -1;
    fake.end_request_at = -1;
}

FakeHandle &fake_handle(int handle, HandleKind kind, const std::string &content)
{
    std::string name = "<";
    name += std::to_string(handle);
    name += '>';
    fake.files[name] = content;
    fake.handles[handle] = FakeHandle{name, kind, seekable(kind), false, 0, {}, {}, false};
    return fake.handles[handle];
}

std::string &fake_content(int handle)
{
    return fake.files[fake.handles.at(handle).file];
}

std::vector<std::string> fake_writes(int handle)
{
    std::vector<std::string> writes;
    for (const FakeCall &call : fake.calls)
        if (call.service == "write" && call.handle == handle)
            writes.push_back(call.bytes);
    return writes;
}

std::vector<FakeCall> fake_calls(const std::string &service)
{
    std::vector<FakeCall> found;
    for (const FakeCall &call : fake.calls)
        if (call.service == service)
            found.push_back(call);
    return found;
}

int fake_run_until_exit(void (*body)(void *), void *context)
{
    std::jmp_buf point;
    exit_point = &point;
    if (setjmp(point) == 0) {
        body(context);
        exit_point = nullptr;
        return -1;
    }
    exit_point = nullptr;
    return fake.exit_status;
}

int fake_run_program(const std::vector<std::string> &args)
{
    static std::vector<std::string> kept;
    static std::vector<char *> argv;
    kept = args;
    argv.clear();
    for (std::string &arg : kept)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return fake_run_until_exit(
        [](void *) {
            start_streams();
            copy_command(static_cast<int>(kept.size()), argv.data(), nullptr);
        },
        nullptr);
}

// The host's services, played from the script.

void host_start()
{
    record("start", -1, "", 0, 0);
}

int host_open(const char *name, OpenRequest request)
{
    int handle = -1;
    if (fake.refused_opens.count(name) == 0 && !refused_now()) {
        if (!fake.next_handles.empty()) {
            handle = fake.next_handles.front();
            fake.next_handles.erase(fake.next_handles.begin());
        } else {
            handle = 3;
            while (fake.handles.count(handle) != 0)
                ++handle;
        }
        std::string &content = fake.files[name];
        if (request.replace)
            content.clear();
        FakeHandle opened{name, fake.opened_kind, seekable(fake.opened_kind), request.append, 0, {}, {}, false};
        if (FakeHandle *scripted = find(handle)) {
            // A test may script the answers for a handle before it is opened.
            opened.reads = scripted->reads;
            opened.writes = scripted->writes;
        }
        fake.handles[handle] = opened;
    }
    record("open", -1, name, static_cast<std::int64_t>(request.access), handle);
    return handle;
}

long host_read(int handle, void *area, std::size_t size)
{
    FakeHandle *h = find(handle);
    long result = -1;
    std::string delivered;
    const FakeFault *fault = injected();
    if (handle == 0 && host_end_requested()) {
        result = 0;
    } else if (h != nullptr && !refused_now()) {
        const long cap = next_answer(h->reads, static_cast<long>(size));
        if (cap >= 0) {
            const std::string &content = fake.files[h->file];
            const auto at = static_cast<std::size_t>(h->position);
            std::size_t n = at < content.size() ? content.size() - at : 0;
            n = std::min({n, size, static_cast<std::size_t>(cap)});
            if (fault != nullptr && *fault == FakeFault::PART)
                n /= 2;
            delivered = content.substr(at < content.size() ? at : content.size(), n);
            std::memcpy(area, delivered.data(), n);
            h->position += static_cast<std::int64_t>(n);
            result = static_cast<long>(n);
        }
    }
    record("read", handle, delivered, static_cast<std::int64_t>(size), result);
    return result;
}

// What the next read would give, whole, unless its answer is scripted: not
// a system call, so it is not recorded.
std::size_t host_held(int handle, const unsigned char **bytes)
{
    const FakeHandle *h = find(handle);
    if (h == nullptr || !h->read_ahead || !h->reads.empty())
        return 0;
    const std::string &content = fake.files[h->file];
    const auto at = static_cast<std::size_t>(h->position);
    if (at >= content.size())
        return 0;
    *bytes = reinterpret_cast<const unsigned char *>(content.data()) + at;
    return content.size() - at;
}

long host_write(int handle, const void *data, std::size_t count)
{
    FakeHandle *h = find(handle);
    const std::string offered(static_cast<const char *>(data), count);
    long result = -1;
    const FakeFault *fault = injected();
    if (h != nullptr && !refused_now()) {
        long cap = next_answer(h->writes, static_cast<long>(count));
        if (fault != nullptr && cap >= 0)
            cap = *fault == FakeFault::FULL ? 0 : std::min(cap, static_cast<long>(count / 2));
        if (cap >= 0) {
            const std::size_t n = std::min(count, static_cast<std::size_t>(cap));
            std::string &content = fake.files[h->file];
            if (h->append || !h->seekable)
                h->position = static_cast<std::int64_t>(content.size());
            const auto at = static_cast<std::size_t>(h->position);
            if (content.size() < at + n)
                content.resize(at + n);
            content.replace(at, n, offered, 0, n);
            h->position += static_cast<std::int64_t>(n);
            result = static_cast<long>(n);
        }
    }
    record("write", handle, offered, static_cast<std::int64_t>(count), result);
    return result;
}

std::int64_t host_seek(int handle, std::int64_t distance, Origin from)
{
    FakeHandle *h = find(handle);
    std::int64_t result = -1;
    if (h != nullptr && h->seekable && !fake.seek_refused && !refused_now()) {
        const auto size = static_cast<std::int64_t>(fake.files[h->file].size());
        const std::int64_t base = from == Origin::START ? 0 : from == Origin::CURRENT ? h->position : size;
        if (base + distance >= 0) {
            h->position = base + distance;
            result = h->position;
        }
    }
    record(from == Origin::START     ? "seek_start"
           : from == Origin::CURRENT ? "seek_current"
                                     : "seek_end",
           handle, "", distance, result);
    return result;
}

int host_set_size(int handle, std::int64_t size)
{
    FakeHandle *h = find(handle);
    int result = -1;
    if (h != nullptr && h->seekable && !refused_now()) {
        fake.files[h->file].resize(static_cast<std::size_t>(size));
        result = 0;
    }
    record("set_size", handle, "", size, result);
    return result;
}

HandleKind host_handle_kind(int handle)
{
    FakeHandle *h = find(handle);
    const HandleKind kind = h != nullptr && !refused_now() ? h->kind : HandleKind::UNKNOWN;
    record("kind", handle, "", 0, static_cast<std::int64_t>(kind));
    return kind;
}

int host_commit(int handle)
{
    const int result = find(handle) != nullptr && !refused_now() ? fake.commit_result : -1;
    record("commit", handle, "", 0, result);
    return result;
}

int host_close(int handle)
{
    int result = -1;
    if (find(handle) != nullptr) {
        // A refused close leaves the handle closed all the same, as on Linux.
        result = refused_now() ? -1 : fake.close_result;
        fake.handles.erase(handle);
    }
    record("close", handle, "", 0, result);
    return result;
}

int host_set_handle_limit(int count)
{
    const int result = refused_now() ? -1 : 0;
    record("handle_limit", -1, "", count, result);
    return result;
}

bool host_end_requested()
{
    return fake.end_request_at >= 0 && fake.calls.size() >= static_cast<std::size_t>(fake.end_request_at);
}

void host_exit(int status)
{
    record("exit", -1, "", status, 0);
    fake.exit_status = status;
    if (exit_point != nullptr)
        std::longjmp(*exit_point, 1);
    std::abort();
}

ProcessorMode host_processor_mode()
{
    return fake.mode;
}
