// The catalogue's shape in both languages, the platform rewrite of words and key symbols, and the
// media addresses the engine client builds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CATALOGO, key_label, texts_for, windows_texts, nombre_base, carpeta_de, unir, es_absoluta, nombre_seguro } from "../src/catalogo.js";
import { media_url, _poner_base, format_estimate, format_seconds, result_of_events, EngineEventError, volume_of_path } from "../src/motor.js";

// Every key of `a` is in `b` with the same kind; functions keep their arity; lists their length.
function misma_forma(a, b, ruta, extra_en = new Set()) {
  const ka = Object.keys(a).sort();
  const kb = Object.keys(b).sort().filter((k) => !(extra_en.has(ruta) && !(k in a)));
  assert.deepEqual(kb, ka, `claves de ${ruta || "la raíz"}`);
  for (const k of ka) {
    const x = a[k], y = b[k], r = ruta ? `${ruta}.${k}` : k;
    const tipo = (v) => (v instanceof RegExp ? "regexp" : Array.isArray(v) ? "lista" : typeof v);
    assert.equal(tipo(y), tipo(x), r);
    if (typeof x === "function") assert.equal(y.length, x.length, `aridad de ${r}`);
    else if (Array.isArray(x)) assert.equal(y.length, x.length, `largo de ${r}`);
    else if (tipo(x) === "object") misma_forma(x, y, r, extra_en);
  }
}

test("los dos árboles tienen la misma forma y 30 secciones", () => {
  misma_forma(CATALOGO.es, CATALOGO.en, "", new Set(["motivos"]));
  for (const l of ["es", "en"]) {
    const secciones = Object.entries(CATALOGO[l]).filter(([, v]) => v && typeof v === "object" && !Array.isArray(v) && !(v instanceof RegExp));
    assert.equal(secciones.length, 30, l);
  }
  // The English reasons translate the engine's Spanish words by their own key.
  assert.equal(CATALOGO.en.motivos.desenfocado, "out of focus");
  assert.equal(CATALOGO.es.motivos.desenfocado, "desenfocado");
  // The Windows and Linux variants keep the shape too.
  for (const p of ["windows", "linux"]) for (const l of ["es", "en"]) misma_forma(CATALOGO[l], windows_texts(l, p), `${p}:${l}`);
});

test("en Windows cambian las palabras de macOS y tres entradas fijas", () => {
  const es = texts_for("es", "windows"), en = texts_for("en", "windows");
  assert.equal(es.permisoDisco, "");
  assert.equal(en.permisoDisco, "");
  assert.match(en.abrir.nada.permiso.accion, /^Check that your Windows user/);
  assert.match(es.mesa.exportar.sinConector, /«Instalar el conector»/);
  assert.equal(es.estaMac, "Esta PC");
  assert.equal(en.estaMac, "This PC");
  // Functions are wrapped and keep their arity.
  assert.equal(es.notifListo.length, 1);
  assert.equal(es.notifListo("Boda"), "Boda: listo");
  const casos = [
    ["es", "Abre Ajustes del Sistema", "Abre Configuración de Windows"],
    ["es", "Míralo en Finder y en macOS", "Míralo en el Explorador de archivos y en Windows"],
    ["es", "Macs y Mac, no Macintosh", "computadoras y PC, no Macintosh"],
    ["en", "Open System Settings in Finder", "Open Windows Settings in File Explorer"],
    ["en", "Finder on Macs", "File Explorer on PCs"],
  ];
  for (const [l, de, a] of casos) {
    // Through the same walk as the tree's own texts.
    CATALOGO[l].__prueba = de;
    assert.equal(windows_texts(l).__prueba, a, de);
    delete CATALOGO[l].__prueba;
  }
  // macOS shows everything unchanged.
  assert.equal(texts_for("es", "mac"), CATALOGO.es);
  assert.equal(texts_for("es", "mac").estaMac, "Esta Mac");
  assert.equal(texts_for("es", "linux").atajoGuardar, "Guardar (Ctrl+S)");
});

test("en Linux se nombran la computadora y el gestor de archivos", () => {
  const casos = [
    ["es", (t) => t.estaMac, "Esta computadora"],
    ["en", (t) => t.estaMac, "This computer"],
    ["es", (t) => t.mesa.guia.app.intro[1], "Suelta el material, contesta un par de preguntas y Quelmora analiza en tu computadora. Nada se sube a internet."],
    ["es", (t) => t.mostrarFinder, "Mostrar en el gestor de archivos"],
    ["en", (t) => t.mostrarFinder, "Show in the file manager"],
    ["es", (t) => t.abrir.nada.permiso.mensaje, "El sistema no deja leer esta carpeta."],
    ["en", (t) => t.abrir.nada.permiso.mensaje, "The system won't let Quelmora read this folder."],
  ];
  for (const [l, f, a] of casos) assert.equal(f(texts_for(l, "linux")), a);
  // No macOS word and no macOS settings path is left anywhere in either tree.
  for (const l of ["es", "en"]) {
    const llamar = (f) => { try { return f(1, 2, 3); } catch { return f(["a"], ["b"], ["c"]); } };
    const todo = JSON.stringify(texts_for(l, "linux"), (k, v) => (typeof v === "function" ? llamar(v) : v));
    assert.doesNotMatch(todo, /\b(Mac|Macs|macOS|Finder)\b|Ajustes del Sistema|Configuración del Sistema|System Settings/, l);
  }
});

test("key_label escribe los símbolos de teclas", () => {
  const casos = [
    ["⌃⌘S", "es", "Ctrl+Alt+S"],
    ["⌘S", "en", "Ctrl+S"],
    ["⌘ clic", "es", "Ctrl+clic"],
    ["⇧↩", "en", "Shift+Enter"],
    ["pulsa ⌘.", "es", "pulsa Ctrl."],
    ["con ⌥⇧, o no", "es", "con Alt+Shift, o no"],
    ["⌘,", "es", "Ctrl+,"],
    ["⌘.", "en", "Ctrl+."],
    ["⌫", "es", "Retroceso"],
    ["⌫", "en", "Backspace"],
    ["⌘⇧ solo", "en", "Ctrl+Shift solo"],
  ];
  for (const [de, l, a] of casos) {
    assert.equal(key_label(de, l, "windows"), a, de);
    assert.equal(key_label(de, l, "linux"), a, de);
    assert.equal(key_label(de, l, "mac"), de, de);
  }
});

test("media_url codifica la ruta y vuelve igual", () => {
  _poner_base("");
  assert.equal(media_url("/a.mp4"), "");
  _poner_base("http://127.0.0.1:5000/" + "ab".repeat(16));
  const casos = ["/Volumes/Tarjeta 1/DCIM/C0001.MP4", "/tmp/100%/a b.mov", "/fotos/ñandú/Cámara Ü.jpg", "/x/a?b=c&d.mp4", "/x/#hash.mp4"];
  for (const ruta of casos) {
    const u = new URL(media_url(ruta));
    assert.equal(u.host, "127.0.0.1:5000");
    assert.equal(u.search, "");
    assert.equal(u.hash, "");
    const partes = u.pathname.split("/");
    assert.equal(partes.length, 3, ruta);
    assert.equal(partes[1], "ab".repeat(16));
    assert.equal(decodeURIComponent(partes[2]), ruta, ruta);
  }
  // A pack reference: the path part encoded, the slice as r=.
  const u = new URL(media_url("/p/miniaturas #1.pack#1024-2048"));
  assert.equal(u.searchParams.get("r"), "1024-2048");
  assert.equal(decodeURIComponent(u.pathname.split("/")[2]), "/p/miniaturas #1.pack");
});

test("respuestas del motor, formatos y rutas", () => {
  assert.deepEqual(result_of_events([{ tipo: "inicio" }, { tipo: "resultado", x: 1 }, { tipo: "fin" }]), { tipo: "resultado", x: 1 });
  assert.equal(result_of_events([{ tipo: "fin" }]), undefined);
  assert.throws(() => result_of_events([{ tipo: "resultado" }, { tipo: "error", codigo: "proyecto_movido" }]), (e) => e instanceof EngineEventError && e.message === "proyecto_movido");
  assert.equal(format_estimate([0, 0], "es"), "1 min");
  assert.equal(format_estimate([45, 75], "es"), "45 min a 1 h 15");
  assert.equal(format_estimate([3, 8], "en"), "3 to 8 min");
  assert.equal(format_estimate([60, 120], "en"), "1 h to 2 h");
  assert.equal(format_seconds(12.4), "12 s");
  assert.equal(format_seconds(90), "2 min");
  assert.equal(format_seconds(3900), "1 h 5 min");
  assert.deepEqual(volume_of_path("/Volumes/SD/DCIM/a.mp4"), { nombre: "SD", raiz: "/Volumes/SD" });
  const linux = [
    ["/media/ana/CARD/DCIM/a.mp4", { nombre: "CARD", raiz: "/media/ana/CARD" }],
    ["/run/media/ana/CARD", { nombre: "CARD", raiz: "/run/media/ana/CARD" }],
    ["/mnt/DISCO/proyectos/x", { nombre: "DISCO", raiz: "/mnt/DISCO" }],
    ["/media/CDROM", { nombre: "CDROM", raiz: "/media/CDROM" }],
    ["/run/media/ana", null], ["/home/ana/media/ana/CARD", null], ["/mediateca/a/b", null], ["/mnt", null],
  ];
  for (const [r, v] of linux) assert.deepEqual(volume_of_path(r), v, r);
  assert.equal(volume_of_path("/media/ana/CARD/a.mp4", "windows"), null);
  assert.deepEqual(volume_of_path("\\\\?\\UNC\\srv\\share\\a.mp4", "windows"), { nombre: "\\\\srv\\share", raiz: "\\\\srv\\share" });
  assert.equal(nombre_base("/a/b/", "linux"), "b");
  assert.equal(carpeta_de("C:\\x", "windows"), "C:\\");
  assert.equal(carpeta_de("/x", "linux"), "/");
  assert.equal(unir("C:\\a", "b", "windows"), "C:\\a\\b");
  assert.equal(es_absoluta("\\\\srv\\x", "windows"), true);
  assert.equal(es_absoluta("a/b", "linux"), false);
  assert.equal(nombre_seguro('a:b*c?. ', "windows"), "a-b-c-");
  assert.equal(nombre_seguro("a/b:c", "linux"), "a-b-c");
});
