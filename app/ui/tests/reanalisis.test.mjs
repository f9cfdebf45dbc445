// Setting a project up again: the draft made from a state the engine wrote, and the orders that
// carry only what changed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { borrador_de_estado, borrador_guardado, ordenes_reanalisis } from "../src/reanalisis.js";
import { cambio_microfonos, audio_de_lista } from "../src/clasificar.js";
import { registro } from "./doble_motor.mjs";

const estado = registro("estado_armado").find((e) => e.tipo === "resultado");

test("el borrador de un proyecto sin borrador guardado sale de su estado", () => {
  const b = borrador_de_estado(estado, "en", 1);
  assert.deepEqual(b.camaras, estado.camaras.map((c) => ({ nombre: c.nombre, carpeta: c.carpeta })));
  assert.equal(b.camaras.length > 0, true);
  assert.deepEqual([b.nombre, b.idioma, b.transcribir, b.secuencia, b.reloj], [estado.nombre, "en", true, "auto", 1]);
  assert.equal(b.discursos, (estado.discursos_total || 0) > 0);
});

test("sólo lo que cambió va al motor, en orden", () => {
  const A = { nombre: "A", carpeta: "/m/A" }, B = { nombre: "B", carpeta: "/m/B" };
  const base = { camaras: [A, B], sueltos: { "/m/B": ["b1.mp4"] }, reloj: "auto" };
  const casos = [
    ["nada", { ...base }, []],
    ["un nombre", { ...base, camaras: [{ ...A, nombre: "Frente=1" }, B] },
      [["camaras", "--proyecto", "/p", "--camara", "Frente1=/m/A", "--camara", "B=/m/B", "--solo", '{"/m/B":["b1.mp4"]}']]],
    ["B vuelve entera", { ...base, sueltos: {} }, [["camaras", "--proyecto", "/p", "--camara", "A=/m/A", "--camara", "B=/m/B", "--entera", "/m/B"]]],
    ["B sale", { ...base, camaras: [A], sueltos: {} }, [["camaras", "--proyecto", "/p", "--camara", "A=/m/A"]]],
    ["el reloj", { ...base, reloj: 1 }, [["reloj", "--proyecto", "/p", "--hora", "1"]]],
    ["el audio de cámara, antes del reloj", { ...base, audioCamara: true, reloj: 1 },
      [["audio-camara", "--proyecto", "/p"], ["reloj", "--proyecto", "/p", "--hora", "1"]]],
    ["ambos", { ...base, camaras: [A, B, { nombre: "C", carpeta: "/m/C" }], reloj: 2 },
      [["camaras", "--proyecto", "/p", "--camara", "A=/m/A", "--camara", "B=/m/B", "--camara", "C=/m/C", "--solo", '{"/m/B":["b1.mp4"]}'],
        ["reloj", "--proyecto", "/p", "--hora", "2"]]],
  ];
  for (const [nombre, despues, v] of casos) assert.deepEqual(ordenes_reanalisis("/p", base, despues), v, nombre);
  assert.deepEqual(ordenes_reanalisis("/p", { ...base, audioCamara: true }, base), [["audio-camara", "--proyecto", "/p", "--quitar"]]);
});

test("el cambio de micrófonos de un proyecto que se analiza otra vez", () => {
  const Z = { carpeta: "/m/Audio" }, ZL = { carpeta: "/m/Audio", archivos: ["/m/Audio/ZOOM0001/b.wav", "/m/Audio/ZOOM0001/a.wav"] };
  const casos = [
    ["nada antes ni después", null, "", null, "", null],
    ["lo mismo", Z, "misa", { ...Z }, "misa", null],
    ["la misma lista en otro orden", ZL, "", { ...ZL, archivos: [...ZL.archivos].reverse() }, "", null],
    ["otras frases", Z, "misa", Z, "boda", ["--carpeta", "/m/Audio", "--frases", "boda"]],
    ["carpeta nueva", null, "", { carpeta: "/n/Mics" }, null, ["--carpeta", "/n/Mics", "--frases", ""]],
    ["con lista nueva, relativa", Z, "", ZL, "", ["--carpeta", "/m/Audio", "--archivos", '["ZOOM0001/b.wav","ZOOM0001/a.wav"]', "--frases", ""]],
    ["la lista vieja se deja: lista vacía", ZL, "", Z, "", ["--carpeta", "/m/Audio", "--archivos", "[]", "--frases", ""]],
    ["se quita", Z, "misa", null, "misa", ["--quitar"]],
  ];
  for (const [nombre, antes, fa, despues, fd, v] of casos) assert.deepEqual(cambio_microfonos(antes, fa, despues, fd), v, nombre);
});

test("el audio de la lista de cámaras: carpeta o frases con carpeta", () => {
  const casos = [
    ["sin cambio", "/a", "/a", "x", "x", null],
    ["frases sin carpeta no cuentan", null, null, "", "boda", null],
    ["frases con carpeta", "/a", "/a", "", "boda", ["--carpeta", "/a", "--frases", "boda"]],
    ["otra carpeta", "/a", "/b", "x", "x", ["--carpeta", "/b", "--frases", "x"]],
    ["se quita", "/a", null, "x", "x", ["--quitar"]],
  ];
  for (const [nombre, ca, c, fa, f, v] of casos) assert.deepEqual(audio_de_lista(ca, c, fa, f), v, nombre);
});

test("el micrófono de un borrador: el del estado gana, la clave vieja se lee", () => {
  const conMic = { ...estado, microfonos: { carpeta: "/m/Audio", archivos: ["/m/Audio/a.wav"], esta: true } };
  const b = borrador_de_estado(conMic, "es");
  assert.deepEqual([b.microfonos, b.microfonosArchivos, "microfono" in b], ["/m/Audio", ["/m/Audio/a.wav"], false]);
  assert.deepEqual([borrador_de_estado(estado, "es").microfonos, borrador_de_estado(estado, "es").microfonosArchivos], [null, null]);
  const viejo = { nombre: "P", microfono: "/viejo", frases: "misa" };
  const leido = borrador_guardado(viejo, null);
  assert.deepEqual([leido.microfonos, "microfono" in leido, leido.frases], ["/viejo", false, "misa"]);
  assert.deepEqual([borrador_guardado(viejo, conMic).microfonos, borrador_guardado(viejo, conMic).microfonosArchivos], ["/m/Audio", ["/m/Audio/a.wav"]]);
  // Orders: the microphone change goes between the cameras and the clock.
  const antes = { ...b, frases: "misa" };
  const despues = { ...b, camaras: [...b.camaras, { nombre: "N", carpeta: "/m/N" }], microfonos: null, microfonosArchivos: null, reloj: 0 };
  assert.deepEqual(ordenes_reanalisis("/p", antes, despues).map((o) => o[0]), ["camaras", "audio", "reloj"]);
  assert.deepEqual(ordenes_reanalisis("/p", antes, despues)[1], ["audio", "--proyecto", "/p", "--quitar"]);
  assert.deepEqual(ordenes_reanalisis("/p", antes, { ...antes, frases: "misa" }, "misa"), []);
});

test("opciones de análisis y cámara de la hora", async () => {
  const { opciones_analisis, indice_hora } = await import("../src/clasificar.js");
  assert.deepEqual(opciones_analisis({}), ["--precision", "normal", "--previa"]);
  assert.deepEqual(opciones_analisis({ precision: "fina", previa: false, foco: true }), ["--precision", "fina", "--foco-personas"]);
  const dos = [{ carpeta: "/a" }, { carpeta: "/b" }];
  for (const [hora, usables, v] of [["/b", dos, 1], ["/a", dos, 0], [null, dos, null], ["/c", dos, null], ["/a", dos.slice(0, 1), null]])
    assert.equal(indice_hora(hora, usables), v, `${hora} ${usables.length}`);
});

test("deshacer una cámara quitada la devuelve a su lugar, una vez", async () => {
  const { devolver } = await import("../src/clasificar.js");
  const [a, b, c] = ["/a", "/b", "/c"].map((carpeta) => ({ carpeta }));
  assert.deepEqual(devolver([a, c], b, 1), [a, b, c]);
  assert.deepEqual(devolver([a, c], b, 0), [b, a, c]);
  assert.deepEqual(devolver([a], c, 5), [a, c], "the list got shorter meanwhile");
  assert.deepEqual(devolver([a, b, c], b, 0), [a, b, c], "already back");
});

test("la línea de resumen del proyecto nuevo", async () => {
  const { linea_resumen } = await import("../src/clasificar.js");
  const { texts_for } = await import("../src/catalogo.js");
  const es = texts_for("es", "mac"), en = texts_for("en", "mac");
  const base = { videos: 3, discursos: true, idiomaDiscursos: "en", mic: true, secuencia: "vertical", precision: "fina", previa: true, estimacion: "4 a 9 min" };
  assert.equal(linea_resumen(base, es), "3 videos · discursos en inglés · con micrófonos · secuencia: vertical · precisión fina con vista previa · tiempo estimado 4 a 9 min");
  assert.equal(linea_resumen({ ...base, discursos: false, mic: false, previa: false, estimacion: null, secuencia: "auto", precision: "normal" }, en),
    "3 videos · no speeches · sequence: automatic · normal precision");
  assert.equal(linea_resumen({ ...base, discursos: null, videos: 1 }, es), "1 video · con micrófonos · secuencia: vertical · precisión fina con vista previa · tiempo estimado 4 a 9 min");
  assert.equal(linea_resumen({ ...base, videos: 0 }, es), "");
});
