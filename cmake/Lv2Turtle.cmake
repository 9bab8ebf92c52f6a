# Run after JUCE's helper has written the LV2 bundle's Turtle (cmake -P, with
# -DBUNDLE=<dir> -DURI=<plug-in URI>). Corrects the statements that
# sord_validate rejects against the LV2 schemas, without changing what hosts
# load: JUCE lists ui:noUserResize (a feature) as extension data and
# opts:interface (extension data) as a feature, both also listed where they
# belong; leaves the plug-in untyped for its doap properties; names a state
# key in its presets without defining it; and writes empty links for an empty
# company website and e-mail, which resolve to the Turtle file itself.
# Adds what JUCE leaves out and LV2 hosts read to label a parameter's value:
# its unit (tests/lv2host holds the table to the layout). A scale hint has no
# valid form for a parameter (lv2:portProperty is for ports only).

set(marker "# Checked by the build")

file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n" ui "${ui}")
string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")

file(READ "${BUNDLE}/dsp.ttl" dsp)
if(dsp MATCHES "${marker}")
    return()
endif()
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
string(APPEND dsp "
${marker}: the plug-in is a doap project, and its presets' program key a typed property.
<${URI}>
\ta <http://usefulinc.com/ns/doap#Project> .

<${URI}:Program>
\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
\trdfs:label \"Program\" ;
\trdfs:range xsd:int .
")
set(units "http://lv2plug.in/ns/extensions/units#")
foreach(entry IN ITEMS "rate|hz" "cutoff|hz" "attack|s" "decay|s" "release|s" "volume|db")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 id)
    list(GET entry 1 unit)
    string(APPEND dsp "\n<${URI}:${id}>\n\tunits:unit <${units}${unit}> .\n")
endforeach()
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")
