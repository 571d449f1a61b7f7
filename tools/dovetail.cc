// dovetail: the command line of the component. It loads the component by its
// class identifier, as pages and applications do, and drives it by name.
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "com/registration.h"
#include "core/interfaces.h"
#include "core/progress_window.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/type_listing.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "platform/ui/terminal_progress.h"
#include "platform/ui/user_interface.h"
#include "tools/agent/agent.h"
#include "tools/agent/agent_command.h"
#include "tools/agent/agent_settings.h"
#include "tools/agent/agent_user_interface.h"
#include "tools/script.h"
#include "transfer/transfer_client.h"
#include "vault/migrate_command.h"
#include "vault/serve_command.h"

namespace dovetail {
namespace {

constexpr const char* kProgId = "Dovetail.SourceControl";

// The library `name` of an installed program (beside it, in its libraries
// folder), else `built`, the one built with it.
std::string BundledLibrary(const char* name, const char* built) {
  std::error_code ec;
  // The kernel's link names the real file of the running program, so the search does not depend on
  // argv[0] or the working folder, and a start through a symbolic link still looks beside the
  // program itself. If the link cannot be read, `built` is the answer.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return built;
  std::filesystem::path installed = program.parent_path() / DOVETAIL_INSTALLED_LIBRARIES / name;
  if (!std::filesystem::exists(installed, ec)) return built;
  return installed.lexically_normal().string();
}

// The web client's folder of an installed program, else the one of the source tree.
std::string WebFolder() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, `program` is empty and this path has no program folder in front.
  // The test below therefore looks at `ec` first: is_directory would overwrite the error and might
  // accept a folder that has nothing to do with the program.
  std::filesystem::path installed = program.parent_path() / DOVETAIL_INSTALLED_WEB;
  if (!ec && std::filesystem::is_directory(installed, ec)) return installed.lexically_normal().string();
  return DOVETAIL_WEB_SOURCE;
}

std::string ComponentLibrary() {
  return BundledLibrary("libdovetail.so", DOVETAIL_COMPONENT_LIBRARY);
}
std::string TransferLibrary() {
  return BundledLibrary("libdovetail_transfer.so", DOVETAIL_TRANSFER_LIBRARY);
}
std::string ProgressLibrary() {
  return BundledLibrary("libdovetail_progress.so", DOVETAIL_PROGRESS_LIBRARY);
}

// Where the component and the transfer client are: the registered paths, else
// the ones of this program.
std::string ComponentPath(const Registry& registry) {
  // The environment variable wins over the registration, and the registration over the library
  // that belongs to this program. An empty value counts as not set at either step, so the search
  // goes on instead of handing an empty path to dlopen.
  std::string env = EnvironmentValue("DOVETAIL_COMPONENT");
  if (!env.empty()) return env;
  CLSID clsid;
  if (SUCCEEDED(CLSIDFromProgID(registry, kProgId, &clsid))) {
    // Two lookups lead to the path: the ProgID gives the class identifier, and that names the
    // InprocServer32 key whose text is the library. A class without that text falls through to the
    // last choice.
    std::optional<std::string> path = registry.ReadText(
        HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32");
    if (path && !path->empty()) return *path;
  }
  return ComponentLibrary();
}

constexpr CompanionClass kTransferClass{CLSID_TransferClient, "", "Dovetail transfer client"};
// The progress window transfers show: a bar on the terminal.
constexpr CompanionClass kProgressClass{CLSID_TerminalProgress, kProgressWindowProgId,
                                        "Dovetail terminal progress window"};

RegistrationScope ScopeOf(bool machine) {
  return machine ? RegistrationScope::kMachine : RegistrationScope::kUser;
}

// Registers the component (through its own DllInstall) and the transfer
// client beside it into `registry`'s classes of `scope`.
bool RegisterAll(const Registry& registry, RegistrationScope scope, const std::string& component,
                 const std::string& transfer, std::ostream& out) {
  void* library = dlopen(component.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The null test has to come before dlsym: on Linux a null handle means the default search order,
  // so dlsym would look through the libraries already loaded instead of failing. With the test, a
  // library that did not load and one that lacks DllInstall both leave `install` null and share
  // one message.
  auto install = library == nullptr ? nullptr
                                    : reinterpret_cast<HRESULT (*)(BOOL, const OLECHAR*)>(
                                          dlsym(library, "DllInstall"));
  const OLECHAR* scopeName = scope == RegistrationScope::kMachine ? u"machine" : u"user";
  // The 1 asks DllInstall to register rather than to remove, and the scope travels as text because
  // that is the parameter it takes. It is not given `registry`, unlike the two companion
  // registrations below, which write through that object.
  if (install == nullptr || FAILED(install(1, scopeName))) {
    out << "cannot register the component " << component << "\n";
    return false;
  }
  std::error_code ec;
  // The registered path must hold whatever folder a later program runs in, so a relative
  // --transfer is made absolute here. canonical also fails on a file that does not exist, and
  // testing `ec` first keeps the empty path it then returns out of the registry.
  std::string absolute = std::filesystem::canonical(transfer, ec).string();
  if (ec || FAILED(RegisterCompanionClass(registry, scope, kTransferClass, absolute))) {
    out << "cannot register the transfer client " << transfer << "\n";
    return false;
  }
  // Unlike the component and the transfer client, this library cannot be chosen by the caller: it
  // is the one that BundledLibrary finds for this program.
  std::string progress = std::filesystem::canonical(ProgressLibrary(), ec).string();
  if (ec || FAILED(RegisterCompanionClass(registry, scope, kProgressClass, progress))) {
    out << "cannot register the progress window " << ProgressLibrary() << "\n";
    return false;
  }
  return true;
}

// Removes what RegisterAll writes.
bool UnregisterAll(const Registry& registry, RegistrationScope scope, std::ostream& out) {
  bool ok = SUCCEEDED(UnregisterSourceControl(registry, scope));
  // The call stands before `&& ok` so that it runs even when an earlier removal failed. Written
  // the other way round, the first failure would short-circuit the rest and leave their entries in
  // place.
  ok = SUCCEEDED(UnregisterCompanionClass(registry, scope, kTransferClass)) && ok;
  ok = SUCCEEDED(UnregisterCompanionClass(registry, scope, kProgressClass)) && ok;
  if (!ok) out << "cannot remove the registration\n";
  return ok;
}

// Creates SourceControl by its ProgID through the classes root, after handing
// the component the user interface to show.
HRESULT CreateSourceControl(const Registry& registry, UserInterface* ui,
                            ComPtr<IDispatch>* object) {
  // The library is loaded here first, ahead of class creation, because the interface has to be in
  // it before an object exists. If CoCreateInstance then opens the same file, dlopen gives back
  // the image already in memory, with that interface set.
  std::string path = ComponentPath(registry);
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cerr << "cannot load the component: " << dlerror() << "\n";
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  auto install = reinterpret_cast<void (*)(UserInterface*)>(
      dlsym(library, "DovetailInstallUserInterface"));
  // The export is optional: a component without it is still created, just without `ui`. The
  // pointer is handed over raw and ownership stays with the caller, who must keep the interface
  // alive for as long as the object is used.
  if (install != nullptr) install(ui);
  CLSID clsid;
  if (SUCCEEDED(CLSIDFromProgID(registry, kProgId, &clsid))) {
    // Once the ProgID is registered this result is final. A failure goes back to the caller and
    // does not lead to the direct way below, which is for a class that has no registration at all.
    return CoCreateInstance(registry, clsid, nullptr, IID_IDispatch, object->OutVoid());
  }
  // Not registered: ask the library itself, as class creation would.
  auto getClass = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  if (getClass == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> factory;
  // There is no registry entry to read the class identifier from, so the one compiled into this
  // program is used. The factory is needed just for the one call after this and is released on
  // return.
  HRESULT hr = getClass(CLSID_SourceControl, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IDispatch, object->OutVoid());
}

// Registers the built component into a throw-away store, creates it by its
// ProgID and calls a few methods by name.
int SelfCheck() {
  std::string folder = (std::filesystem::temp_directory_path() / "dovetail-self-check-XXXXXX");
  // mkdtemp writes the name it chose over the six X's in place, so from here on `folder` holds the
  // real path of the new folder.
  if (mkdtemp(folder.data()) == nullptr) return 1;
  // Must be set before RegisterAll: DllInstall is told a scope but no registry, so the store can
  // reach the component through the environment alone. The Registry object below opens the same
  // folder for the code on this side.
  setenv("DOVETAIL_REGISTRY_DIR", folder.c_str(), 1);
  Registry registry = Registry::InFolder(folder);
  bool passed = false;
  if (RegisterAll(registry, RegistrationScope::kUser, ComponentLibrary(), TransferLibrary(),
                  std::cout)) {
    std::unique_ptr<UserInterface> ui = NewHeadlessUserInterface();
    ComPtr<IDispatch> object;
    HRESULT hr = CreateSourceControl(registry, ui.get(), &object);
    std::cout << "CoCreateInstance(\"" << kProgId << "\") = " << HresultName(hr) << "\n";
    if (SUCCEEDED(hr)) {
      // The lines cover the forms a script can take: no arguments, out arguments, an in/out
      // argument with a value, integers, quoted texts, and a method qualified by its interface
      // name.
      std::istringstream script(
          "BeginGroup\n"
          "GetConnectionURL &server &codeDir &path=\"/Main/docs/a.prt\"\n"
          "Init 4 12\n"
          "Init 4 \"http://127.0.0.1:1/x\"\n"
          "SetRelatedFileInfo \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
          "IServerAction.GetLastError &number &text\n");
      // Some of these calls fail on purpose: the check is that each one ran.
      ScriptOutcome outcome =
          RunScript(object.get(), script, std::cout, ScriptOptions{.keepGoing = true});
      // Both counts are needed. An unreadable line makes RunScript return before the first call,
      // so unresolvedCalls alone would be 0 and look like a pass. The count of failed calls is
      // left out, as failures are expected here.
      passed = outcome.unreadableLines == 0 && outcome.unresolvedCalls == 0;
    }
  }
  // The object and its interface went out of scope with the block above, so the store is deleted
  // after the object has been released.
  std::filesystem::remove_all(folder);
  std::cout << (passed ? "self-check passed\n" : "self-check FAILED\n");
  return passed ? 0 : 1;
}

// Prints the type library of the component, as its object describes itself.
int PrintTypeLibrary() {
  std::unique_ptr<UserInterface> ui = NewHeadlessUserInterface();
  ComPtr<IDispatch> object;
  HRESULT hr = CreateSourceControl(Registry::Default(), ui.get(), &object);
  ComPtr<ITypeInfo> info;
  // `hr` carries the first failure through the chain: each step runs after a success, so `info` is
  // not used while null, and one test at the end reports whichever step went wrong.
  if (SUCCEEDED(hr)) hr = object->GetTypeInfo(0, 1033, info.Out());
  ComPtr<ITypeLib> library;
  if (SUCCEEDED(hr)) hr = info->GetContainingTypeLib(library.Out(), nullptr);
  if (FAILED(hr)) {
    std::cerr << "no type information: " << HresultName(hr) << "\n";
    return 1;
  }
  std::cout << ListTypeLibrary(library.get());
  return 0;
}

}  // namespace
}  // namespace dovetail

// Declares the subcommands with the variables they fill, parses once, then runs the first block
// whose subcommand was given. CLI11 keeps references to these variables, so they must stay alive
// and in place until the parse is done, and a default must be set before it.
int main(int argc, char** argv) {
  using namespace dovetail;
  // Page answers of many megabytes pass through whole, several copies in a
  // row. Blocks freed stay with the allocator for the next one instead of
  // going back to the kernel, which would fault fresh pages in for each.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CLI::App app{"dovetail: the SiltMarsh vault's client component, driven from the shell"};
  app.set_version_flag("--version", std::string("dovetail ") + DOVETAIL_VERSION);
  app.require_subcommand(0, 1);

  std::string uiMode = "terminal";
  std::string scriptFile;
  CLI::App* run = app.add_subcommand("run", "Run a script of calls on one SourceControl");
  run->add_option("file", scriptFile, "Script file, or - for standard input")->required();
  run->add_option("--ui", uiMode, "How questions and messages are shown")
      ->check(CLI::IsMember({"terminal", "headless"}));
  ScriptOptions scriptOptions;
  bool bail = false;
  CLI::Option* keepGoing = run->add_flag(
      "--keep-going", scriptOptions.keepGoing, "Run every call, also after one that failed");
  run->add_flag("--bail", bail, "Stop at the first call that fails (the default)")
      ->excludes(keepGoing);
  run->footer(
      "Exit status: 0 when every call succeeded, 1 when a call returned a failure, 2 when the "
      "script or one of its lines cannot be read (then no call is made).");
  CLI::App* check = app.add_subcommand("self-check", "Create the component and call it by name");
  std::string component = ComponentLibrary(), transfer = TransferLibrary();
  // Shared by register and unregister. That works because the program accepts at most one
  // subcommand, so the two flags cannot both be given.
  bool machine = false;
  CLI::App* reg = app.add_subcommand(
      "register", "Register the component and its transfer client for this user");
  reg->add_option("--component", component, "Path of the component library");
  reg->add_option("--transfer", transfer, "Path of the transfer client library");
  reg->add_flag("--machine", machine, "Register for every user of the machine");
  CLI::App* unreg = app.add_subcommand("unregister", "Remove the registration");
  unreg->add_flag("--machine", machine, "Remove the registration for every user");

  vault::ServeOptions serve;
  // The defaults go in before the options are declared, because capture_default_str copies the
  // value the variable has at that moment into the help text.
  serve.dataFolder = vault::DefaultDataFolder();
  serve.webFolder = WebFolder();
  std::string listen = "127.0.0.1:0";
  CLI::App* serveCommand = app.add_subcommand("serve", "Run a vault server of our own");
  serveCommand->require_subcommand(0, 1);
  serveCommand->add_option("--data", serve.dataFolder, "Data folder of the vault")
      ->capture_default_str();
  serveCommand->add_option("--listen", listen, "Address to listen on (port 0 picks a free one)")
      ->capture_default_str();
  serveCommand->add_option("--cert", serve.listen.certificateFile,
                           "PEM certificate: serve over TLS");
  serveCommand->add_option("--key", serve.listen.keyFile, "PEM private key of the certificate");
  serveCommand->add_flag("--insecure-plain-http", serve.insecurePlainHttp,
                         "Allow plain HTTP on an address beyond this machine");
  const char* storeHelp =
      "Metadata store: postgresql://user@host/db (password from a password file or "
      "PGPASSWORD) or sqlite:FOLDER; default: the settings' store, else the data folder's";
  serveCommand->add_option("--store", serve.store, storeHelp);
  CLI::App* userCommand = serveCommand->add_subcommand("user", "Manage the vault's users");
  userCommand->require_subcommand(1);
  // A copy taken before the parse: `serve user add` has a --data of its own that starts from the
  // default folder, and a --data given to `serve` itself does not change it. The hooks and migrate
  // commands below work the same way.
  std::string userName, userData = serve.dataFolder, userStore;
  CLI::App* addUser = userCommand->add_subcommand(
      "add", "Add a user or set its password (read from the terminal or standard input)");
  addUser->add_option("name", userName, "User name")->required();
  addUser->add_option("--data", userData, "Data folder of the vault")->capture_default_str();
  addUser->add_option("--store", userStore, storeHelp);
  std::string hookData = serve.dataFolder, hookStore;
  CLI::App* hooks = serveCommand->add_subcommand(
      "hooks", "Print the groups of files posted to the hook page, one a line");
  hooks->add_option("--data", hookData, "Data folder of the vault")->capture_default_str();
  hooks->add_option("--store", hookStore, storeHelp);
  std::string migrateFrom, migrateTo, migrateData = serve.dataFolder;
  CLI::App* migrate = serveCommand->add_subcommand(
      "migrate", "Copy a vault into another store, and check the copy");
  migrate->add_option("--from", migrateFrom, "The vault to copy: sqlite:FOLDER")->required();
  migrate->add_option("--to", migrateTo, storeHelp)->required();
  migrate->add_option("--data", migrateData, "Data folder for the copy's contents")
      ->capture_default_str();
  CLI::App* typelib = app.add_subcommand("typelib", "Print the component's type library as IDL");

  AgentCommandOptions agentOptions;
  agentOptions.listen = "127.0.0.1:" + std::to_string(kDefaultAgentPort);
  agentOptions.settingsPath = DefaultAgentSettingsPath();
  std::string agentUi = "terminal";
  CLI::App* agentCommand = app.add_subcommand(
      "agent", "Hold SourceControl objects for web pages of allowed origins (loopback only)");
  agentCommand->require_subcommand(0, 1);
  agentCommand->add_option("--listen", agentOptions.listen,
                           "Loopback address and port (port 0 picks a free one)")
      ->capture_default_str();
  agentCommand->add_option("--allow-origin", agentOptions.allowOrigins,
                           "Also allow this origin (scheme://host[:port]); repeatable");
  agentCommand->add_option("--ui", agentUi, "Where the component's questions are shown")
      ->check(CLI::IsMember({"terminal", "headless"}));
  agentCommand->footer("Allowed origins are kept in " + agentOptions.settingsPath + ".");
  // Filled by either allow or deny. For `origins` it stays empty and is passed along all the same.
  std::string agentOrigin;
  CLI::App* agentAllow = agentCommand->add_subcommand("allow", "Allow pages of ORIGIN");
  agentAllow->add_option("origin", agentOrigin, "scheme://host[:port]")->required();
  CLI::App* agentDeny = agentCommand->add_subcommand("deny", "No longer allow pages of ORIGIN");
  agentDeny->add_option("origin", agentOrigin, "scheme://host[:port]")->required();
  CLI::App* agentOrigins = agentCommand->add_subcommand("origins", "List the allowed origins");

  // The macro returns from main when parsing throws, and CLI11 reports --help and --version that
  // way too. The code below therefore runs with a complete and accepted command line.
  CLI11_PARSE(app, argc, argv);

  // Nested commands are tested before the ones that hold them. `serve user add NAME` marks `serve`
  // as parsed as well, so testing serveCommand first would start a server instead of adding a
  // user. A new nested command belongs above its parent's block; the agent's commands follow the
  // same order.
  if (*addUser) {
    return vault::RunUserAdd(userData, userStore, userName, std::cin, isatty(STDIN_FILENO) != 0,
                             std::cerr);
  }
  if (*hooks) return vault::RunHookList(hookData, hookStore, std::cout, std::cerr);
  if (*migrate) {
    // The prefix \"sqlite:\" is 7 characters long, so a size of exactly 7 means that no folder
    // follows it. For sqlite:/srv/vault the substr below passes on /srv/vault.
    if (migrateFrom.rfind("sqlite:", 0) != 0 || migrateFrom.size() == 7) {
      std::cerr << "dovetail serve migrate: --from takes sqlite:FOLDER\n";
      return 2;
    }
    return vault::RunMigrate(migrateFrom.substr(7), migrateTo, migrateData, std::cout, std::cerr);
  }
  if (*serveCommand) {
    // The address stays text through the parse and is split here, so a bad one ends with status 2
    // and a message before the server starts.
    if (!vault::ParseListenAddress(listen, &serve.listen)) {
      std::cerr << "dovetail serve: --listen takes HOST:PORT, not " << listen << "\n";
      return 2;
    }
    return vault::RunServe(serve, std::cout, std::cerr);
  }

  if (*agentAllow || *agentDeny || *agentOrigins) {
    // One of the three is set at this point, so the last case needs no test of its own.
    const char* action = *agentAllow ? "allow" : *agentDeny ? "deny" : "origins";
    return RunAgentOrigins(agentOptions.settingsPath, action, agentOrigin, std::cout, std::cerr);
  }
  if (*agentCommand) {
    Registry::ReportUnusableFiles(false);
    // One interface serves every object the agent creates, which is why it locks. The callback
    // below holds it by reference; that is sound because RunAgent returns before this local is
    // destroyed.
    AgentUserInterface ui(agentUi == "headless" ? NewHeadlessUserInterface()
                                                : NewTerminalUserInterface());
    return RunAgent(
        agentOptions,
        [&ui](ComPtr<IDispatch>* object) {
          return CreateSourceControl(Registry::Default(), &ui, object);
        },
        std::cout, std::cerr);
  }
  if (*check) return SelfCheck();
  if (*typelib) return PrintTypeLibrary();
  if (*reg) {
    return RegisterAll(Registry::Default(), ScopeOf(machine), component, transfer, std::cerr) ? 0
                                                                                              : 1;
  }
  if (*unreg) return UnregisterAll(Registry::Default(), ScopeOf(machine), std::cerr) ? 0 : 1;
  if (*run) {
    // The component reports unusable registry files itself.
    Registry::ReportUnusableFiles(false);
    // Declared before `object` so that it is destroyed after it: the component holds a plain
    // pointer to this interface.
    std::unique_ptr<UserInterface> ui =
        uiMode == "headless" ? NewHeadlessUserInterface() : NewTerminalUserInterface();
    ComPtr<IDispatch> object;
    HRESULT hr = CreateSourceControl(Registry::Default(), ui.get(), &object);
    // No call has been made yet, so the status is 2, as for a script that cannot be read, and not
    // the 1 of a failed call.
    if (FAILED(hr)) {
      std::cerr << "cannot create " << "Dovetail.SourceControl: " << HresultName(hr) << "\n";
      return 2;
    }
    scriptOptions.diagnostics = &std::cerr;  // the transcript alone on standard output
    if (scriptFile == "-") return RunScript(object.get(), std::cin, std::cout, scriptOptions).ExitStatus();
    std::ifstream in(scriptFile);
    if (!in) {
      std::cerr << "cannot read " << scriptFile << "\n";
      return 2;
    }
    return RunScript(object.get(), in, std::cout, scriptOptions).ExitStatus();
  }
  // Reached when no subcommand was given, which require_subcommand(0, 1) allows; showing the help
  // then counts as success.
  std::cout << app.help();
  return 0;
}
