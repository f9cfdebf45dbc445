// The interface's entry: the preferences, the job tracking, and the frame inside the failure
// boundary whose back-to-start mounts a fresh root.
import "fuentes/fuentes.css";
import "./estilo.css";
import React, { useState } from "react";
import { createRoot } from "react-dom/client";
import { texts_for } from "./catalogo.js";
import * as motor from "./motor.js";
import { invoke, listen } from "./puente.js";
import { Seguimiento } from "./seguimiento.js";
import { SONIDOS, sonar } from "./sonidos.js";
import { notify_user } from "./avisos.js";
import { AppRoot } from "./pantallas/raiz.jsx";
import { InterfaceFailureBoundary } from "./pantallas/fallos.jsx";
import { leer_soltado } from "./pantallas/nuevo.jsx";
import { MediaScheduler, media_job_runner } from "./medios_fondo.js";
import { crearColaMesa } from "../mesa/cola.js";
import { cargarMesa, eventoMesa } from "../mesa/modelo.js";

let prefs = motor.leer_preferencias();
const guardar = (p) => {
  prefs = p;
  motor.guardar_preferencias(p);
};
// The open projects' tables: one model and one write queue per folder, read through the queue.
const mesas = new Map();
const oyentesMesa = new Set();
const mesa_de = (carpeta) => {
  if (!mesas.has(carpeta)) {
    // A write the engine refused is taken back in the table, with what was sent, and the user is
    // told why in the engine's words.
    const rechazada = (e, { tipo, cambios, op, c, d }) => {
      const m = mesas.get(carpeta)?.modelo;
      if (!m) return;
      m.revertir(tipo, tipo === 'fijar' ? cambios : tipo === 'manual' || tipo === 'enlace' ? op : tipo === 'discursos' ? d : c);
      const l = prefs.idioma === 'en' ? 'en' : 'es';
      const ev = e?.evento;
      m.toast('rechazado', ev ? [ev.mensaje?.[l], ev.accion?.[l]].filter(Boolean).join(' ') : String(e?.message ?? ''));
    };
    // A quick rebuild gives the cut a new run: the state the frame shows (the run the export
    // sheet names the sequences with, the cut's length) is read again before the settle ends.
    const rearmado = () => seguimiento.refresh_project_state(carpeta);
    mesas.set(carpeta, { modelo: null, cola: crearColaMesa(carpeta, (args) => motor.engine_query(...args), rechazada, rearmado) });
  }
  return mesas.get(carpeta);
};
const cargar_mesa = async (carpeta) => {
  const e = mesa_de(carpeta);
  const m = await cargarMesa(e.cola, () => e.modelo);
  // Only a table read for the first time changes what the frame shows.
  const primera = m && !e.modelo;
  e.modelo = m;
  if (primera) for (const f of oyentesMesa) f(carpeta);
  return e.modelo;
};
const tablas = {
  de: (carpeta) => mesas.get(carpeta)?.modelo ? mesas.get(carpeta) : null,
  cargar: cargar_mesa,
  suscribir: (f) => { oyentesMesa.add(f); return () => oyentesMesa.delete(f); },
  // A project that leaves the lists: its queue is closed and its table dropped.
  olvidar: (carpeta) => { mesas.get(carpeta)?.cola.cerrar(); mesas.delete(carpeta); },
  evento: (carpeta, ev) => {
    const e = mesas.get(carpeta);
    if (e?.modelo) eventoMesa(e.modelo, ev, () => e.cola.leer()).catch(() => {});
    else if (ev.tipo === "mesa") cargar_mesa(carpeta);
  },
};
// Telling the user: sound, and away from the window its attention request and a notification.
const notificar = (aviso) => notify_user(aviso, { invoke, sonar, enfocada: () => document.hasFocus(), prefs: () => prefs });
// The open project's background media job: viewer copies, waveforms, the thumbnails the table and
// the sheet show, and the microphone search.
const medios = new MediaScheduler({
  ejecutar: media_job_runner({ nuevo_id: () => seguimiento.nuevo_id("m"), potencia: () => prefs.potencia, a_mesa: (c, e) => tablas.evento(c, e) }),
  abierto: () => seguimiento.abierto,
  registro: (carpeta) => seguimiento.job_table.get(carpeta),
  leer_estado: (carpeta) => seguimiento.refresh_project_state(carpeta),
  espacio: (carpeta) => seguimiento.medir_espacio(carpeta),
});
const seguimiento = new Seguimiento({ prefs: () => prefs, guardar, sonar, cargar_mesa, notificar,
  mesa_ilegible: (carpeta) => !mesas.get(carpeta)?.modelo, mesa_armando: (carpeta) => Boolean(mesas.get(carpeta)?.cola.armando()),
  mesa_evento: tablas.evento, medios });
window.quelmora = Object.freeze({ invoke, listen, motor, seguimiento, leer_soltado, sonidos: SONIDOS, sonar, preferencias: () => prefs, tablas });

// Escape never does the webview's own thing.
document.addEventListener("keydown", (e) => e.key === "Escape" && e.preventDefault(), true);

function Shell() {
  const [vez, setVez] = useState(0);
  return (
    <InterfaceFailureBoundary clave={vez} t={texts_for(prefs.idioma)} idioma={prefs.idioma} proyecto={null}
      alInicio={() => { prefs = motor.leer_preferencias(); setVez(vez + 1); }}>
      <AppRoot key={vez} seguimiento={seguimiento} prefs={() => prefs} guardar={guardar} tablas={tablas} />
    </InterfaceFailureBoundary>
  );
}

createRoot(document.getElementById("raiz")).render(<Shell />);
