' The probe called from VBScript: a return value, out values, an object
' handed back, a failure's number and description, an unknown method.
Option Explicit
Dim failures : failures = 0
Sub Check(label, got, want)
  If got <> want Then
    WScript.Echo "FAIL " & label & ": got [" & got & "] want [" & want & "]"
    failures = failures + 1
  End If
End Sub

On Error Resume Next
Dim probe : Set probe = CreateObject("Dovetail.Probe")
Check "create", Err.Number, 0
Err.Clear

Check "join", probe.Join("dove", "tail"), "dovetail"
Dim head, tail
probe.Split "check in", head, tail
Check "split head", head, "check"
Check "split tail", tail, "in"

Dim child : Set child = probe.Child("links")
Check "child", child.Name, "links"
Check "child again", probe.Child("nodes").Name, "nodes"

Err.Clear
probe.Fail "the vault could not be reached"
Check "fail number", Err.Number, &H80004005
Check "fail description", Err.Description, "the vault could not be reached"
Check "fail source", Err.Source, "Dovetail.Probe"

Err.Clear
probe.NoSuchMethod 1
Check "unknown method", Err.Number, 438
Err.Clear

Check "after errors", probe.Join("a", "b"), "ab"
Check "last error", Err.Number, 0

WScript.Echo "failures " & failures
WScript.Echo "DONE probe_test.vbs"
WScript.Quit failures
