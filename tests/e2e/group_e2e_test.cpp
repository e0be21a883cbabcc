// A group of three velmora-node processes, one per network namespace, driven only through their
// standard input and output: discovery, joins and approvals, renames, a layout change, a
// removal and a second join, a departure and a node that stops. Once straight through, once
// with one node's link cut for 10 s while the others change the group. And six look-alikes of
// a group's computers, beside a newcomer that joins it. Every step waits for
// what the nodes' snapshots, events and state files show, each wait with its own bound.

#include "e2e_node.hpp"
#include "netns_harness.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velmora::e2e {
namespace {

using nlohmann::json;

// Discovery by mDNS or beacon, and the one-shot sends of a join, take a few seconds.
constexpr Milliseconds step_limit { 20000 };
// A member is offline once nothing was heard of it for 16 s; the next presence pass (every
// 4 s, each probe up to 4 s) shows it, and the snapshot follows.
constexpr Milliseconds offline_limit { 16000 + 4000 + 4000 + 2000 };
constexpr Milliseconds poll_gap { 100 };

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One velmora-node with a label and its data directory; an event a wait takes is taken from the
// kept ones, so the next wait finds the next one.
class GroupNode {
public:
    GroupNode(std::string label, Node node, std::string data_directory)
        : m_label(std::move(label))
        , m_node(std::move(node))
        , m_data_directory(std::move(data_directory))
    {
    }

    const std::string& label() const { return m_label; }
    NodeProcess& process() { return *m_node.process; }
    int pid() const { return m_node.process->pid(); }

    // The command must succeed; its value.
    json must(const std::string& command, json args = json::object())
    {
        json answer = m_node.ask(command, args).value_or(json());
        EXPECT_TRUE(answer.is_object() && answer.contains("ok"))
            << m_label << " " << command << " " << args << " -> " << answer;
        return answer.is_object() ? answer.value("ok", json()) : json();
    }

    json snapshot() { return m_node.snapshot().value_or(json()); }
    std::string id() { return snapshot()["device"].value("id", ""); }

    // Polls the snapshot until `wanted` holds; the last snapshot either way, and whether it held.
    std::pair<bool, json> wait_snapshot(
        const std::function<bool(const json&)>& wanted, Milliseconds limit = step_limit)
    {
        auto deadline = Clock::now() + limit;
        json last;
        for (;;) {
            last = snapshot();
            if (last.is_object() && wanted(last)) return { true, last };
            if (Clock::now() >= deadline) return { false, last };
            std::this_thread::sleep_for(poll_gap);
        }
    }

    // The first event kept or arriving that satisfies `wanted`, taken from the kept ones.
    json wait_event(const std::function<bool(const json&)>& wanted, Milliseconds limit = step_limit)
    {
        auto deadline = Clock::now() + limit;
        for (;;) {
            auto& events = m_node.events;
            auto found = std::find_if(events.begin(), events.end(), wanted);
            if (found != events.end()) {
                json event = std::move(*found);
                events.erase(found);
                return event;
            }
            auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !m_node.read_one(left)) return nullptr;
        }
    }

    json wait_notification(const std::string& title, Milliseconds limit = step_limit)
    {
        return wait_event(
            [&](const json& line) {
                return line.value("event", "") == "notification" && line.value("title", "") == title;
            },
            limit);
    }

    // The group as this node saved it (state.json), or null.
    json saved_group() const
    {
        std::ifstream file(m_data_directory + "/state.json");
        std::stringstream text;
        text << file.rdbuf();
        json state = json::parse(text.str(), nullptr, false);
        if (!state.is_object() || !state["group"].is_object()) return nullptr;
        return state["group"]["state"];
    }

    std::optional<int> stop()
    {
        m_node.process->close_input();
        return m_node.process->wait_exit(step_limit);
    }

private:
    std::string m_label;
    Node m_node;
    std::string m_data_directory;
};

std::unique_ptr<GroupNode> start_group_node(NamespaceLan& lan, std::size_t index, const std::string& label)
{
    std::string data = lan.node(index).directory + "/data";
    auto process = lan.spawn(index, { VELMORA_NODE_PROGRAM, "--discovery" },
        { { "VELMORA_DATA_DIR", data }, { "NO_COLOR", "1" }, { "SPDLOG_LEVEL", "velmora_lib=debug" } });
    if (!process) {
        ADD_FAILURE() << process.error();
        return nullptr;
    }
    Node node(std::move(*process), step_limit);
    if (!node.read_ready()) {
        ADD_FAILURE() << label << " wrote no ready line: " << node.process->stderr_text();
        return nullptr;
    }
    return std::make_unique<GroupNode>(label, std::move(node), data);
}

// --- what snapshots show ---

const json* member_of(const json& snapshot, const std::string& id)
{
    if (!snapshot["group"].is_object()) return nullptr;
    for (const json& member : snapshot["group"]["members"])
        if (member["id"] == id) return &member;
    return nullptr;
}

std::vector<std::string> member_ids(const json& snapshot)
{
    std::vector<std::string> ids;
    if (snapshot["group"].is_object())
        for (const json& member : snapshot["group"]["members"])
            ids.push_back(member["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> sorted(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool lists_nearby(const json& snapshot, const std::string& id, const std::optional<std::string>& group = {})
{
    for (const json& device : snapshot["nearbyDevices"])
        if (device["id"] == id && (!group || device.value("groupId", json()) == *group)) return true;
    return false;
}

// Every other member online and reached over the LAN.
bool all_online_on_lan(const json& snapshot, const std::vector<std::string>& ids)
{
    if (member_ids(snapshot) != sorted(ids)) return false;
    const std::string own = snapshot["device"]["id"];
    for (const std::string& id : ids) {
        if (id == own) continue;
        const json* member = member_of(snapshot, id);
        if (!member || !member->value("online", false)) return false;
        if (snapshot["runtime"]["peerConnectionPaths"].value(id, "") != "lan") return false;
    }
    return true;
}

// The group without what each computer fills in from its own view of presence.
json shared_part(json group, bool own_removal_times = false)
{
    if (!group.is_object()) return group;
    for (json& member : group["members"]) {
        member.erase("online");
        member.erase("lastSeenMs");
        member.erase("paused");
    }
    if (own_removal_times)
        for (json& removed : group["removed"])
            removed.erase("removedAtMs");
    return group;
}

// The layout with every computer one row lower (or higher at the grid's bottom edge).
json shifted_layout(const json& layout)
{
    int lowest = 0;
    for (const json& node : layout)
        lowest = std::max(lowest, node["y"].get<int>() + node["height"].get<int>());
    int step = lowest < 5 ? 1 : -1;
    json shifted = layout;
    for (json& node : shifted)
        node["y"] = node["y"].get<int>() + step;
    return shifted;
}

struct Figures {
    double scenario_seconds = 0;
    std::optional<double> convergence_seconds;
    std::map<std::string, long> peak_kib;
};

struct Scenario {
    NamespaceLan& lan;
    GroupNode& a;
    GroupNode& b;
    GroupNode& c;
    std::optional<std::size_t> cut; // the node whose link goes down for the renames and layout
    Figures figures;

    std::vector<GroupNode*> all() { return { &a, &b, &c }; }

    void record_peak_memory()
    {
        for (GroupNode* node : all())
            if (auto kib = peak_memory_kib(node->pid())) {
                long& peak = figures.peak_kib[node->label()];
                peak = std::max(peak, *kib);
            }
    }

    // Every node in `nodes` until `wanted` holds in its snapshot.
    void expect_everywhere(const std::vector<GroupNode*>& nodes, const std::string& what,
        const std::function<bool(const json&)>& wanted, Milliseconds limit = step_limit)
    {
        for (GroupNode* node : nodes) {
            auto [held, last] = node->wait_snapshot(wanted, limit);
            EXPECT_TRUE(held) << node->label() << ": " << what << "\nlast snapshot: " << last.dump(1);
        }
    }

    // With `own_removal_times`, a tombstone's time may differ: a member that leaves tells each
    // other member, and each records the time it heard it, without a broadcast.
    void expect_same_group(
        const std::vector<GroupNode*>& nodes, const std::string& step, bool own_removal_times = false)
    {
        json first_saved = nodes.front()->saved_group();
        json first_shown = shared_part(nodes.front()->snapshot()["group"], own_removal_times);
        ASSERT_TRUE(first_saved.is_object()) << step << ": " << nodes.front()->label() << " saved no group";
        for (GroupNode* node : nodes) {
            // The saved copies are compared as written, presence fields and all.
            EXPECT_EQ(shared_part(node->saved_group(), own_removal_times).dump(),
                shared_part(first_saved, own_removal_times).dump())
                << step << ": saved group of " << node->label();
            EXPECT_EQ(shared_part(node->snapshot()["group"], own_removal_times).dump(), first_shown.dump())
                << step << ": shown group of " << node->label();
        }
    }

    void run()
    {
        const auto started = Clock::now();
        // 1. Everyone sees everyone nearby.
        std::string a_id = a.id(), b_id = b.id(), c_id = c.id();
        for (GroupNode* viewer : all())
            for (const std::string& id : { a_id, b_id, c_id })
                if (id != viewer->id())
                    expect_everywhere({ viewer }, "lists " + id + " nearby",
                        [&](const json& s) { return lists_nearby(s, id); });
        ASSERT_FALSE(::testing::Test::HasFailure());

        // 2. B asks A, which has no group; A approves: a group of two. Asking gives B a new key.
        b.must("request_join", { { "peerId", a_id } });
        b_id = b.id();
        ASSERT_FALSE(a.wait_notification("Velmora connection request").is_null())
            << a.process().stderr_text();
        auto [pending, with_request]
            = a.wait_snapshot([](const json& s) { return s["pendingRequests"].size() == 1; });
        ASSERT_TRUE(pending) << with_request.dump(1);
        EXPECT_EQ(with_request["pendingRequests"][0]["fromDevice"]["id"], b_id);
        a.must("respond_to_join",
            { { "requestId", with_request["pendingRequests"][0]["id"] }, { "approved", true } });
        expect_everywhere({ &a, &b }, "a group of A and B", [&](const json& s) {
            return member_ids(s) == sorted({ a_id, b_id });
        });
        ASSERT_FALSE(::testing::Test::HasFailure());
        const std::string group_id = a.snapshot()["group"]["id"];
        EXPECT_EQ(b.snapshot()["group"]["id"], group_id);

        // 3. C asks to join the group through B; B answers.
        expect_everywhere({ &c }, "lists B nearby in the group",
            [&](const json& s) { return lists_nearby(s, b_id, group_id); });
        c.must("request_join", { { "peerId", b_id }, { "groupId", group_id } });
        c_id = c.id();
        ASSERT_FALSE(b.wait_notification("Velmora connection request").is_null())
            << b.process().stderr_text();
        auto [asked, at_b] = b.wait_snapshot([](const json& s) { return s["pendingRequests"].size() == 1; });
        ASSERT_TRUE(asked) << at_b.dump(1);
        b.must(
            "respond_to_join", { { "requestId", at_b["pendingRequests"][0]["id"] }, { "approved", true } });

        // 4. Three members everywhere, each online over the LAN.
        expect_everywhere(all(), "three members online over the LAN", [&](const json& s) {
            return all_online_on_lan(s, { a_id, b_id, c_id });
        });
        ASSERT_FALSE(::testing::Test::HasFailure());
        record_peak_memory();

        // 5 and 6. Renames and a layout change, with one node cut off while they are made.
        std::vector<GroupNode*> reachable = all();
        if (cut) {
            ASSERT_TRUE(lan.set_link_up(*cut, false));
            reachable.erase(reachable.begin() + static_cast<std::ptrdiff_t>(*cut));
        }
        const auto cut_at = Clock::now();
        a.must("rename_group", { { "name", "Desk trio" } });
        expect_everywhere(reachable, "the group's new name",
            [](const json& s) { return s["group"].is_object() && s["group"]["name"] == "Desk trio"; });
        b.must("rename_device", { { "name", "Bench B" } });
        auto named_b = [&](const json& s) {
            const json* member = member_of(s, b_id);
            return s["group"].is_object() && s["group"]["name"] == "Desk trio" && member
                && (*member)["name"] == "Bench B";
        };
        expect_everywhere(reachable, "B's new name", named_b);
        EXPECT_EQ(b.snapshot()["device"]["name"], "Bench B");
        const json layout = shifted_layout(a.snapshot()["group"]["layout"]);
        a.must("update_layout", { { "layout", layout } });
        auto laid_out = [&](const json& s) { return named_b(s) && s["group"]["layout"] == layout; };
        expect_everywhere(reachable, "the new layout", laid_out);
        if (cut) {
            // The cut lasts 10 s in all, whatever the changes took.
            auto left = Seconds(10) - (Clock::now() - cut_at);
            if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
            ASSERT_TRUE(lan.set_link_up(*cut, true));
            const auto restored = Clock::now();
            expect_everywhere(all(), "every change after the link came back", laid_out, Milliseconds(60000));
            expect_everywhere(
                all(), "three members online over the LAN again",
                [&](const json& s) {
                    return all_online_on_lan(s, { a_id, b_id, c_id });
                },
                Milliseconds(60000));
            figures.convergence_seconds = seconds_since(restored);
        }
        ASSERT_FALSE(::testing::Test::HasFailure());
        expect_same_group(all(), "after the layout");
        const json revision = a.snapshot()["group"]["revision"];
        for (GroupNode* node : all())
            EXPECT_EQ(node->snapshot()["group"]["revision"], revision) << node->label();
        record_peak_memory();

        // 7. A removes C: C is told, leaves and takes a new key; A and B keep two members.
        a.must("remove_group_member", { { "deviceId", c_id } });
        EXPECT_FALSE(c.wait_notification("Removed from group").is_null()) << c.process().stderr_text();
        expect_everywhere({ &c }, "no group after the removal",
            [&](const json& s) { return s["group"].is_null() && s["device"]["id"] != c_id; });
        expect_everywhere({ &a, &b }, "two members after the removal", [&](const json& s) {
            return member_ids(s) == sorted({ a_id, b_id });
        });
        ASSERT_FALSE(::testing::Test::HasFailure());
        const std::string removed_c = c_id;
        c_id = c.id();
        EXPECT_NE(c_id, removed_c);

        // 8. C asks again with its new key, through A this time, and is approved.
        expect_everywhere({ &c }, "lists A nearby in the group",
            [&](const json& s) { return lists_nearby(s, a_id, group_id); });
        c.must("request_join", { { "peerId", a_id }, { "groupId", group_id } });
        c_id = c.id();
        ASSERT_FALSE(a.wait_notification("Velmora connection request").is_null());
        auto [again, at_a] = a.wait_snapshot([](const json& s) { return s["pendingRequests"].size() == 1; });
        ASSERT_TRUE(again) << at_a.dump(1);
        a.must(
            "respond_to_join", { { "requestId", at_a["pendingRequests"][0]["id"] }, { "approved", true } });
        expect_everywhere(
            all(), "three members online over the LAN after the second join", [&](const json& s) {
                return all_online_on_lan(s, { a_id, b_id, c_id });
            });
        ASSERT_FALSE(::testing::Test::HasFailure());
        expect_same_group(all(), "after the second join");

        // 9. B leaves: A and C keep two members.
        b.must("disconnect_group");
        expect_everywhere(
            { &b }, "no group after leaving", [](const json& s) { return s["group"].is_null(); });
        expect_everywhere({ &a, &c }, "two members after B left", [&](const json& s) {
            return member_ids(s) == sorted({ a_id, c_id });
        });
        ASSERT_FALSE(::testing::Test::HasFailure());
        expect_same_group({ &a, &c }, "after B left", true);
        record_peak_memory();

        // 10. A stops: C sees its member go offline, B sees the computer go.
        EXPECT_EQ(a.stop(), 0) << a.process().stderr_text();
        const auto stopped = Clock::now();
        expect_everywhere(
            { &c }, "A offline",
            [&](const json& s) {
                const json* member = member_of(s, a_id);
                return member && !member->value("online", true);
            },
            offline_limit);
        expect_everywhere(
            { &b }, "A no longer online nearby",
            [&](const json& s) {
                for (const json& device : s["nearbyDevices"])
                    if (device["id"] == a_id && device.value("online", false)) return false;
                return true;
            },
            offline_limit);
        std::printf("[ FIGURE ] A seen offline %.1f s after it stopped\n", seconds_since(stopped));
        figures.scenario_seconds = seconds_since(started);
        EXPECT_EQ(b.stop(), 0);
        EXPECT_EQ(c.stop(), 0);
    }
};

void print_figures(const std::string& name, const Figures& figures)
{
    std::printf("[ FIGURE ] %s: whole scenario %.1f s\n", name.c_str(), figures.scenario_seconds);
    if (figures.convergence_seconds)
        std::printf("[ FIGURE ] %s: converged %.1f s after the link came back\n", name.c_str(),
            *figures.convergence_seconds);
    for (const auto& [label, kib] : figures.peak_kib)
        std::printf(
            "[ FIGURE ] %s: peak memory (VmHWM) of node %s: %ld KiB\n", name.c_str(), label.c_str(), kib);
}

void run_scenario(const std::string& name, std::optional<std::size_t> cut)
{
    auto made = NamespaceLan::create({ .nodes = 3, .with_avahi = true, .run_limit = Seconds(300) });
    if (!made) GTEST_SKIP() << made.error();
    NamespaceLan& lan = **made;
    auto a = start_group_node(lan, 0, "A");
    auto b = start_group_node(lan, 1, "B");
    auto c = start_group_node(lan, 2, "C");
    ASSERT_TRUE(a && b && c);
    Scenario scenario { lan, *a, *b, *c, cut, {} };
    scenario.run();
    if (::testing::Test::HasFailure()) {
        for (GroupNode* node : scenario.all())
            std::fprintf(stderr, "--- standard error of %s (last 6000 characters) ---\n%s\n",
                node->label().c_str(),
                node->process()
                    .stderr_text()
                    .substr(node->process().stderr_text().size() > 6000
                            ? node->process().stderr_text().size() - 6000
                            : 0)
                    .c_str());
        return;
    }
    print_figures(name, scenario.figures);
    ::testing::Test::RecordProperty("scenario_seconds", std::to_string(scenario.figures.scenario_seconds));
}

TEST(GroupE2e, ThreeNodesJoinRenameLayOutRemoveRejoinLeaveAndStop)
{
    run_scenario("group", std::nullopt);
}

TEST(GroupE2e, ANodeCutOffForTenSecondsCatchesUpWithEveryChange)
{
    run_scenario("group with a cut", 2);
}

// The card a snapshot shows for `group_id` among the nearby groups, or null.
json nearby_group_card(const json& snapshot, const std::string& group_id)
{
    for (const json& card : snapshot["nearbyGroups"])
        if (card["id"] == group_id) return card;
    return nullptr;
}

// Six fresh computers copy a group's id, name and count and a member's name, by beacon. On a
// member, the card of its own group counts only its members; the newcomer's card lists every
// claim, the group's own computers first, and the newcomer, asking the first, joins the group.
TEST(GroupE2e, SixLookAlikesNeitherCountAsMembersNorTakeANewcomersJoin)
{
    constexpr std::size_t look_alikes = 6;
    auto made = NamespaceLan::create({ .nodes = 4, .with_avahi = true, .run_limit = Seconds(240) });
    if (!made) GTEST_SKIP() << made.error();
    NamespaceLan& lan = **made;
    auto a = start_group_node(lan, 0, "A");
    auto b = start_group_node(lan, 1, "B");
    auto c = start_group_node(lan, 2, "C");
    ASSERT_TRUE(a && b && c);
    struct LogsOnFailure {
        std::vector<GroupNode*> nodes;
        ~LogsOnFailure()
        {
            if (!::testing::Test::HasFailure()) return;
            for (GroupNode* node : nodes) {
                const std::string log = node->process().stderr_text();
                std::fprintf(stderr, "--- standard error of %s (last 4000 characters) ---\n%s\n",
                    node->label().c_str(), log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
            }
        }
    } logs { { a.get(), b.get(), c.get() } };

    // A group of A and B; asking gives B a new key.
    const std::string a_id = a->id();
    auto [b_sees_a, seen] = b->wait_snapshot([&](const json& s) { return lists_nearby(s, a_id); });
    ASSERT_TRUE(b_sees_a) << seen.dump(1);
    b->must("request_join", { { "peerId", a_id } });
    const std::string b_id = b->id();
    ASSERT_FALSE(a->wait_notification("Velmora connection request").is_null());
    auto [pending, with_request]
        = a->wait_snapshot([](const json& s) { return s["pendingRequests"].size() == 1; });
    ASSERT_TRUE(pending) << with_request.dump(1);
    a->must("respond_to_join",
        { { "requestId", with_request["pendingRequests"][0]["id"] }, { "approved", true } });
    auto [formed, at_a] = a->wait_snapshot([&](const json& s) {
        return member_ids(s) == sorted({ a_id, b_id });
    });
    ASSERT_TRUE(formed) << at_a.dump(1);
    const std::string group_id = at_a["group"]["id"];
    const std::string group_name = at_a["group"]["name"];
    const std::string copied_name = b->snapshot()["device"]["name"];

    // C sees the honest group first: one card, both computers, no claims.
    auto [honest, before] = c->wait_snapshot([&](const json& s) {
        const json card = nearby_group_card(s, group_id);
        return card.is_object() && card["onlineMembers"] == 2 && card["conflictingClaims"].empty();
    });
    ASSERT_TRUE(honest) << before.dump(1);

    auto spawned = lan.spawn(3,
        { "/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/e2e/beacon_crowd.py", "--address",
            lan.node(3).address, "--broadcast", "10.213.36.255", "--beacon-port", "42874", "--count",
            std::to_string(look_alikes), "--period", "1", "--rounds", "200", "--group-id", group_id,
            "--group-name", group_name, "--group-count", "2", "--name", copied_name });
    ASSERT_TRUE(spawned) << spawned.error();
    std::unique_ptr<NodeProcess> copies = std::move(*spawned);
    ASSERT_TRUE(copies->read_until("READY ", step_limit)) << copies->stderr_text();

    // A member's own card: the copies have reached its LAN table, and none of them counts.
    auto copies_in_table = [&](GroupNode& node) {
        const auto deadline = Clock::now() + step_limit;
        for (;;) {
            std::size_t held = 0;
            for (const json& peer : node.must("node_lan_peers"))
                if (peer.value("groupId", json()) == group_id && peer["id"] != a_id && peer["id"] != b_id)
                    ++held;
            if (held == look_alikes) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(poll_gap);
        }
    };
    ASSERT_TRUE(copies_in_table(*a));
    const json at_a_then = a->snapshot();
    const json own_card = nearby_group_card(at_a_then, group_id);
    ASSERT_TRUE(own_card.is_object()) << at_a_then.dump(1);
    EXPECT_EQ(own_card["onlineMembers"], 1) << own_card;
    EXPECT_EQ(own_card["totalMembers"], 2) << own_card;
    EXPECT_EQ(own_card["representativeId"], b_id) << own_card;
    EXPECT_TRUE(own_card["conflictingClaims"].empty()) << own_card;

    // The newcomer's card lists every claim, the computers that advertised the group first.
    ASSERT_TRUE(copies_in_table(*c));
    auto [c_saw_copies, at_c] = c->wait_snapshot([&](const json& s) {
        const json card = nearby_group_card(s, group_id);
        return card.is_object() && card["conflictingClaims"].size() == look_alikes + 2;
    });
    ASSERT_TRUE(c_saw_copies) << at_c.dump(1);
    const json card = nearby_group_card(at_c, group_id);
    std::printf("[ FIGURE ] under %zu look-alikes: the member's own card shows %d online of %d, "
                "representative a member: %s; the newcomer's card shows %d online of %d with %zu "
                "claims listed\n",
        look_alikes, own_card["onlineMembers"].get<int>(), own_card["totalMembers"].get<int>(),
        own_card["representativeId"] == b_id ? "yes" : "no", card["onlineMembers"].get<int>(),
        card["totalMembers"].get<int>(), card["conflictingClaims"].size());
    const std::vector<std::string> real = sorted({ a_id, b_id });
    const std::vector<std::string> first_two
        = sorted({ card["conflictingClaims"][0]["computerId"].get<std::string>(),
            card["conflictingClaims"][1]["computerId"].get<std::string>() });
    EXPECT_EQ(first_two, real) << card.dump(1);
    EXPECT_TRUE(card["representativeId"] == a_id || card["representativeId"] == b_id) << card.dump(1);

    // The newcomer asks the first computer listed; it answers, and C is in the real group.
    const std::string asked = card["conflictingClaims"][0]["computerId"];
    GroupNode& answering = asked == a_id ? *a : *b;
    c->must("request_join", { { "peerId", asked }, { "groupId", group_id } });
    const std::string c_id = c->id();
    ASSERT_FALSE(answering.wait_notification("Velmora connection request").is_null());
    auto [asked_there, at_answering]
        = answering.wait_snapshot([](const json& s) { return s["pendingRequests"].size() == 1; });
    ASSERT_TRUE(asked_there) << at_answering.dump(1);
    answering.must("respond_to_join",
        { { "requestId", at_answering["pendingRequests"][0]["id"] }, { "approved", true } });
    auto [joined, at_c_after] = c->wait_snapshot([&](const json& s) {
        return member_ids(s) == sorted({ a_id, b_id, c_id });
    });
    EXPECT_TRUE(joined) << at_c_after.dump(1);

    copies->close_input();
    EXPECT_TRUE(copies->read_until("RESULT ", step_limit)) << copies->stderr_text();
    for (GroupNode* node : { a.get(), b.get(), c.get() })
        EXPECT_EQ(node->stop(), 0) << node->label();
}

} // namespace
} // namespace velmora::e2e
