// The probe called from JScript: a return value, an object handed back, a
// failure's number and description, an unknown method. JScript passes
// arguments by value, so out values do not come back here.
var failures = 0;
function check(label, got, want) {
  if (got !== want) {
    WScript.Echo("FAIL " + label + ": got [" + got + "] want [" + want + "]");
    failures++;
  }
}

try {
  var probe = new ActiveXObject("Dovetail.Probe");
  check("join", probe.Join("dove", "tail"), "dovetail");
  check("child", probe.Child("links").Name(), "links");

  var caught = null;
  try {
    probe.Fail("the vault could not be reached");
  } catch (e) {
    caught = e;
  }
  check("fail caught", caught !== null, true);
  if (caught !== null) {
    check("fail number", caught.number, -2147467259);  // E_FAIL
    check("fail description", caught.description, "the vault could not be reached");
  }

  caught = null;
  try {
    probe.NoSuchMethod(1);
  } catch (e) {
    caught = e;
  }
  check("unknown method caught", caught !== null, true);
  if (caught !== null) check("unknown method number", caught.number & 0xFFFF, 438);
} catch (e) {
  WScript.Echo("FAIL uncaught: " + e.number + " " + e.description);
  failures++;
}

WScript.Echo("failures " + failures);
WScript.Echo("DONE probe_test.js");
WScript.Quit(failures);
