// The speeches panel: one row per speech with its picture, time, microphone, waveform, evidence,
// pieces and other cameras, answered yes or no with the mouse or the arrow keys.
import React, { useEffect, useRef, useState } from "react";
import { Icono, tip, tipNombre } from "./piezas.jsx";
import { irAClip } from "./saltar.js";
import { textoDuracion } from "./pildora.js";
import { modificador_primario, es_campo_de_texto } from "../src/catalogo.js";
import {
  PENDIENTES, COLOR_MIC, EVIDENCIAS, pendientesDe, discursoActivo, accionTecla, lineaMic, textoPieza, estadosAngulos,
  cuentaAngulos, barrasOnda, ANCHO_ONDA, ALTO_ONDA,
} from "./discursos.js";

const letra = (m, c) => String.fromCharCode(65 + (Number.isInteger(c) ? c : 0));
const mss = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;
const fuera = (e) => e.stopPropagation();
// Overlays that keep the keys for themselves.
const CAPAS = ".m-guia, .m-velo-menu, .m-atajos, .m-hoja, [role=dialog], [role=alertdialog]";

// The clip a speech plays: that of its first table fragment, else its first clip.
function clipDe(m, d) {
  const ids = new Set((d.angulos ?? []).flatMap((g) => g.ids ?? []));
  const propios = new Set(d.archivos ?? []);
  const p = m.datos.planos.find((q) => q.h === d.id || (propios.has(q.a) && !ids.has(q.id)));
  const a = p ? p.a : d.archivos?.[0];
  return m.datos.archivos[a] ? a : null;
}

function reproducir(m, d) {
  const a = clipDe(m, d);
  if (a === null) return;
  irAClip(m, a, m.ui?.ancho);
  m.ui?.visor?.reproducir?.();
}

function OndaDiscurso({ m, d, color }) {
  const x = m.datos.archivos[d.archivos?.[0]];
  const [niveles, setNiveles] = useState(null);
  useEffect(() => {
    const ondas = m.ui?.ondas;
    if (!x?.onda || !ondas) return undefined;
    let vivo = true;
    const ya = ondas.cargar(m.ui.urlOnda ? m.ui.urlOnda(x.onda) : x.onda, (v) => vivo && setNiveles(v));
    if (ya) setNiveles(ya);
    return () => { vivo = false; };
  }, [x?.onda]);
  const barras = barrasOnda(niveles, x?.d > 0 ? x.d : d.dur);
  return (
    <svg className="dc-onda" viewBox={`0 0 ${ANCHO_ONDA} ${ALTO_ONDA}`} preserveAspectRatio="none" aria-hidden="true">
      {barras.length ? barras.map((b, k) => <rect key={k} x={b.x} y={b.y} width="2" height={b.alto} rx="1" fill={color} />)
        : <rect x="0" y={(ALTO_ONDA - 1) / 2} width={ANCHO_ONDA} height="1" fill={color} />}
    </svg>
  );
}

function PiezasDiscurso({ m, d, tx, decimal }) {
  const abierto = m.piezasAbiertas?.has(d.id) ?? false;
  const alternar = () => {
    m.piezasAbiertas = new Set(m.piezasAbiertas ?? []);
    if (abierto) m.piezasAbiertas.delete(d.id);
    else m.piezasAbiertas.add(d.id);
    m.avisar();
  };
  return (
    <div className="dc-piezas">
      <button type="button" className="m-pliegue" aria-expanded={abierto} {...tip(tx.tipPiezas(abierto))} onClick={alternar}>
        <Icono n="plegar" />{tx.piezas(d.piezas.length)}
      </button>
      {abierto ? d.piezas.map((p) => (
        <div key={p.v} className={`dc-pieza${p.falta ? " tenue" : ""}`}>
          <b>{p.n}</b> <span>{textoPieza(p, m.datos.archivos[p.a]?.d, tx.pieza, decimal)}</span>
          <button type="button" className="boton chico gris" {...tip(tx.tipQuitarPieza)} onClick={() => m.quitarPieza?.(d.id, p.v)}>{tx.quitar}</button>
        </div>
      )) : null}
    </div>
  );
}

function AngulosDiscurso({ m, d, tx }) {
  const [abierto, setAbierto] = useState(false);
  const angulos = estadosAngulos(m.datos, m.dec.el, d);
  if (!angulos.length) return null;
  const sinAudio = Math.round(d.sin_audio_s ?? 0);
  return (
    <div className="dc-angulos">
      <button type="button" className="m-pliegue" aria-expanded={abierto} {...tip(tx.tipAngulos(abierto))} onClick={() => setAbierto(!abierto)}>
        <Icono n="angulos" />{tx.angulos(cuentaAngulos(angulos))}
      </button>
      {abierto ? angulos.map((g) => (
        <div key={g.a} className={`dc-angulo${g.estado === "apilado" ? "" : " tenue"}`} data-estado={g.estado}>
          <span>{tx.camara(letra(m, m.datos.archivos[g.a].c))}</span>
          <span>{tx.anguloEstado[g.estado] ?? (g.metodo === "reloj" ? tx.reloj : tx.audio(Math.round((g.confianza ?? 0) * 100)))}</span>
          <button type="button" className="boton chico gris" {...tip(g.estado === "fuera" ? tx.tipTraer : tx.tipQuitarAngulo)}
            onClick={() => m.aplicar(g.ids, g.estado === "fuera")}>{g.estado === "fuera" ? tx.traer : tx.quitar}</button>
        </div>
      )) : null}
      {sinAudio > 0 ? <p className="dc-sin-audio"><Icono n="micNo" />{tx.sinAudio(sinAudio)}</p> : null}
    </div>
  );
}

function FilaDiscurso({ m, d, activo, alActivar, tx, idioma }) {
  const fila = useRef(null);
  const x = m.datos.archivos[d.archivos?.[0]];
  const inicio = d.inicio > 0 ? d.inicio : x?.t;
  const hora = Number.isFinite(inicio)
    ? new Date(inicio * 1000).toLocaleTimeString(idioma === "en" ? "en" : "es", { hour: "2-digit", minute: "2-digit" }) : "";
  const mic = lineaMic(d);
  const color = COLOR_MIC[mic.parcial ? "ambar" : mic.luz];
  useEffect(() => {
    if (activo) fila.current?.scrollIntoView?.({ block: "nearest" });
  }, [activo, m.discursosAbierto]);
  const decidir = (v) => (e) => {
    e.preventDefault();
    alActivar(d.id, false);
    m.decidirDiscurso(d.id, v);
  };
  const hecha = d.estado === "si" || d.estado === "no";
  return (
    <div ref={fila} className={`dc-fila${activo ? " dc-act" : ""}${hecha ? " dc-hecha" : ""}`} data-discurso={d.id} data-estado={d.estado}
      onClick={() => alActivar(d.id, true)}>
      {d.miniatura && m.ui?.urlMiniatura ? <img className="m-miniatura" alt="" src={m.ui.urlMiniatura(d.miniatura)} /> : <span className="m-miniatura" />}
      <div className="dc-cuerpo">
        <div className="dc-cabeza"><b>{tx.camara(letra(m, x?.c))}{hora ? `, ${hora}` : ""}</b><span>{textoDuracion(d.dur ?? 0)}</span></div>
        {mic.parcial
          ? <div className="dc-mic" style={{ color: COLOR_MIC.ambar }}><Icono n="mic" />{tx.micParcial(mic.con, mic.total, mic.piezas)}</div>
          : <div className="dc-mic" style={{ color }}><Icono n={mic.luz === "gris" ? "micNo" : "mic"} />{tx.mic[mic.luz]}</div>}
        <OndaDiscurso m={m} d={d} color={color} />
        {(d.evidencia ?? []).filter((ev) => EVIDENCIAS.has(ev.que)).map((ev, k) => (
          <span key={k} className="dc-evidencia">{tx.evidencia[ev.que]} {mss(ev.t ?? 0)}</span>
        ))}
        <div onClick={fuera}>
          {Array.isArray(d.piezas) && d.piezas.length ? <PiezasDiscurso m={m} d={d} tx={tx} decimal={idioma === "en" ? "." : ","} /> : null}
          <AngulosDiscurso m={m} d={d} tx={tx} />
          <div className="dc-decision">
            <span>{tx.discurso}</span>
            {d.manual ? (
              <>
                <span>{tx.marcaste}</span>
                <button type="button" className="boton chico gris" {...tip(tx.tipQuitarDe)} onClick={() => m.quitarDeDiscursos?.([d.id])}>{tx.quitarDe}</button>
              </>
            ) : (
              <>
                <span className="m-segmentos" role="group">
                  <button type="button" className="dc-no" aria-pressed={d.estado === "no"} onMouseDown={(e) => e.preventDefault()} onClick={decidir(false)}>{tx.no}</button>
                  <button type="button" className={`dc-si${d.estado === "sugerido" ? " dc-sugiere" : ""}`} aria-pressed={d.estado === "si"}
                    onMouseDown={(e) => e.preventDefault()} onClick={decidir(true)}>{tx.si}</button>
                </span>
                {PENDIENTES.has(d.estado) ? <span className="dc-estado">{tx.estado[d.estado]}</span> : null}
              </>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

export function PanelDiscursos({ m, t, idioma }) {
  const tx = t.mesa.discursosPanel;
  const caja = useRef(null);
  const [idActivo, setIdActivo] = useState(null);
  // The active id also in a ref, so keys pressed before the next render act on it.
  const idRef = useRef(null);
  const lista = m.datos.discursos;
  const alActivar = (id, tocar) => {
    idRef.current = id;
    setIdActivo(id);
    if (tocar) reproducir(m, m.datos.discursos.find((d) => d.id === id));
  };
  if (m.discursoElegido != null) {
    idRef.current = m.discursoElegido;
    if (m.discursoElegido !== idActivo) setIdActivo(m.discursoElegido);
    m.discursoElegido = null;
  }
  const activo = discursoActivo(lista, idActivo);
  const abierto = m.discursosAbierto;
  const estado = useRef({});
  estado.current = { alActivar };
  useEffect(() => {
    if (!abierto) return undefined;
    const presion = (e) => { m.discursosActivo = Boolean(caja.current?.contains(e.target)); };
    const tecla = (e) => {
      if (!m.discursosActivo || document.querySelector(CAPAS) || es_campo_de_texto(document.activeElement)) return;
      const acc = accionTecla(e, modificador_primario(e));
      if (!acc) return;
      const l = m.datos.discursos;
      const d = discursoActivo(l, idRef.current);
      e.preventDefault();
      e.stopImmediatePropagation();
      if (acc === "deshacer") m.deshacer();
      else if (!d) return;
      else if (acc === "no" || acc === "si") {
        if (!d.manual) m.decidirDiscurso(d.id, acc === "si");
      } else if (acc === "espacio") {
        if (m.ui?.vel) m.ui.visor?.parar?.();
        else reproducir(m, d);
      } else {
        const k = Math.min(l.length - 1, Math.max(0, l.indexOf(d) + (acc === "arriba" ? -1 : 1)));
        estado.current.alActivar(l[k].id, true);
      }
    };
    window.addEventListener("pointerdown", presion, true);
    window.addEventListener("keydown", tecla, true);
    return () => {
      window.removeEventListener("pointerdown", presion, true);
      window.removeEventListener("keydown", tecla, true);
    };
  }, [abierto, m]);
  if (!abierto) return null;
  const pendientes = pendientesDe(lista).length;
  const sugeridos = lista.filter((d) => d.estado === "sugerido").length;
  return (
    <aside id="discursosPanel" ref={caja} className="m-lado" aria-labelledby="discursosTitulo">
      <div className="m-cabeza">
        <h2 id="discursosTitulo">{tx.titulo}{pendientes ? <small>{tx.porRevisar(pendientes)}</small> : null}</h2>
        {sugeridos ? <button type="button" id="confirmarSugeridos" className="boton chico oro" {...tip(tx.tipConfirmar)}
          onClick={() => m.confirmarSugeridos()}>{tx.confirmar(sugeridos)}</button> : null}
        <button type="button" className="m-boton" {...tipNombre(tx.cerrar)}
          onClick={() => { m.discursosActivo = false; m.verDiscursos(false); }}><Icono n="cruz" /></button>
      </div>
      {lista.length ? lista.map((d) => (
        <FilaDiscurso key={d.id} m={m} d={d} activo={d === activo} alActivar={alActivar} tx={tx} idioma={idioma} />
      )) : <p className="nota">{tx.vacio}</p>}
      {m.ui?.vel && m.ui?.visor?.mudo ? <p className="nota" role="status">{tx.silencio}</p> : null}
      <div className="dc-teclas">
        {tx.teclas.map(([teclas, que]) => <span key={que}>{teclas.map((k) => <kbd key={k}>{k}</kbd>)} {que}</span>)}
      </div>
    </aside>
  );
}
