// The viewer area with the subject's footer and its actions, the sequence strip and the tool bar.
import React, { useEffect, useRef } from "react";
import { Icono, BotonInfo, tip, tipNombre } from "./piezas.jsx";
import { AlinearAMano, elegirAudio } from "./enlace.jsx";
import { enlazable } from "./enlace.js";
import { textoExceso } from "./exceso.js";
import { mismoMomento, instanteAngulo } from "./angulos.js";
import { menuLinea, cambioADiscurso, entradasDiscurso } from "./menu_linea.js";
import { Visor, oidoDe } from "./reproductor.js";
import { resumenDelCorte } from "./partes.js";

const SECUENCIAS = ["hora", "completa", "seleccionados", "rechazados", "cambios"];
const HERRAMIENTAS = ["sel", "maestro", "sumar", "quitar", "mano", "zoom", "seguir"];
const letra = (m, c) => m.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c);

// The fragments the footer speaks of: the visible selected ones, else the one under the mouse or focused.
export function sujetos(m) {
  const vis = (p) => p && m.visible(p) && m.camVisible(m.datos.archivos[p.a]?.c);
  const sel = [...(m.sel || [])].map((id) => m.plano(id)).filter(Boolean);
  if (sel.length > 1) return sel.filter(vis);
  const uno = sel[0] || (m.ui?.info && !m.ui.info.soloArchivo ? m.ui.info : null) || (m.foco ? m.plano(m.foco) : null);
  return uno && vis(uno) ? [uno] : [];
}

export function VistaVisor({ m, t, idioma, oro, maxi, menuEn = () => {}, mudo = true, alMudo = () => {} }) {
  const tv = t.mesa.visor;
  useEffect(() => {
    m.ui = m.ui || {};
    m.ui.alMenu = (x, y) => {
      const items = menuLinea(m, tv, (clips) => elegirAudio(m, clips, t));
      if (items.length) menuEn(x, y, items);
    };
    return () => { if (m.ui) delete m.ui.alMenu; };
  });
  // The player over the picture area's elements, stepped by the timeline's frame loop.
  const imagen = useRef(null);
  useEffect(() => {
    const caja = imagen.current;
    const [v1, v2] = caja.querySelectorAll("video");
    const visor = new Visor(m, v1, v2, caja.querySelector("img"), caja.querySelector("audio"));
    visor.etiquetaTc = caja.parentElement.querySelector("#vTc");
    visor.mudo = mudo;
    m.ui.vacio = true;
    m.ui.info = null;
    m.ui.aviso = null;
    m.ui.visor = visor;
    m.avisar();
    return () => {
      visor.soltar();
      if (m.ui.visor === visor) m.ui.visor = null;
    };
  }, [m]);
  const subs = sujetos(m);
  const fuera = subs.filter((p) => !m.dec.el[p.id]);
  const dentro = subs.filter((p) => m.dec.el[p.id]);
  const fijos = subs.filter((p) => m.manual.has(p.id));
  const uno = subs.length === 1 ? subs[0] : null;
  let nombre = "", meta = tv.ningunClip, chip = null;
  if (uno) {
    const x = m.datos.archivos[uno.a];
    nombre = x.n;
    // a row in as its grid pieces gives the cut the seconds of those pieces
    const largo = m.dec.el[uno.id] ? resumenDelCorte([uno], m.dec).largo : uno.f - uno.i;
    meta = `● ${tv.camara(letra(m, x.c))} · ${largo.toFixed(1).replace(".", idioma === "es" ? "," : ".")} s`;
    const pin = m.manual.get(uno.id);
    if (m.dec.el[uno.id]) chip = pin === true ? tv.sumadoAMano : tv.elegido;
    else {
      const base = pin === false ? tv.quitadoAMano : uno.corto ? tv.muyCorto : tv.rechazado;
      const ex = textoExceso(uno.ex, t.mesa.exceso);
      chip = ex ? `${base}: ${ex}` : base;
    }
  } else if (subs.length > 1) {
    nombre = tv.seleccionados(subs.length);
    meta = "";
  }
  // A point outside every fragment speaks of its clip alone.
  const punto = !subs.length && m.ui?.info?.soloArchivo ? m.ui.info : null;
  if (punto) {
    const x = m.datos.archivos[punto.a];
    nombre = x?.n ?? "";
    meta = tv.camara(letra(m, x?.c));
    chip = tv.noCandidata;
  }
  if (uno?.h === true) chip = tv.discursoEntero;
  // Turning the subjects' clips (or the point's) into a speech, or taking their speeches back.
  const clipsDisc = subs.length ? [...new Set(subs.map((p) => p.a))].sort((x, y) => x - y) : punto ? [punto.a] : [];
  const cambio = clipsDisc.length ? cambioADiscurso(m, clipsDisc, subs) : null;
  const accDisc = cambio ? entradasDiscurso(m, clipsDisc, subs, tv).filter((e) => e.clave !== "cambiar" || cambio.puede) : [];
  const ocupado = (e) => e.texto === tv.cambiandoDiscurso || e.texto === tv.quitandoDiscursos;
  const cuenta = (n) => (subs.length > 1 && n ? ` ${n}` : "");
  return (
    <section id="visor" className="m-visor">
      <div className="m-imagen" ref={imagen}>
        <img className="m-still" alt="" hidden />
        <video className="m-video ver" playsInline preload="auto" muted />
        <video className="m-video" playsInline preload="auto" muted />
        <audio className="m-mic" preload="auto" />
        {m.ui?.vacio !== false ? <div className="m-nota-visor">{tv.pasaCursor}</div> : null}
        {m.ui?.aviso ? <div id="vAviso" className="m-aviso-visor" data-aviso={m.ui.aviso}>{tv.avisos[m.ui.aviso] ?? tv.avisos.sinVideo}</div> : null}
        <MismoMomento m={m} t={t} sujeto={uno} multi={subs.length > 1} />
        <AlinearAMano m={m} t={t} idioma={idioma} />
        {maxi}
      </div>
      <div className="m-pie">
        <div id="vIzq" className="m-grupo">
          <BotonesVisor m={m} t={t} alMudo={alMudo} />
        </div>
        <div className="m-sujeto">
          <b className="m-nombre-sujeto" title={nombre}>{nombre}</b>
          <span className={`m-meta${uno || subs.length ? "" : " tenue"}`} title={meta}>{meta}</span>
          {chip ? <span className="m-chip" {...(uno && !m.dec.el[uno.id] ? tip(`${tv.porQue}|${chip}`) : {})}>{chip}</span> : null}
        </div>
        <div id="acc" className="m-grupo">
          <button type="button" id="accSumar" className={`boton chico${oro ? " oro" : ""}`} disabled={!fuera.length} {...tip(tv.tipSumar)}
            onClick={() => m.aplicar(fuera.map((p) => p.id), true)}>{tv.sumar}{cuenta(fuera.length)}</button>
          <button type="button" id="accQuitar" className="boton chico gris" disabled={!dentro.length} {...tip(tv.tipQuitar)}
            onClick={() => m.aplicar(dentro.map((p) => p.id), false)}>{tv.quitar}{cuenta(dentro.length)}</button>
          <button type="button" id="accRestablecer" className="boton chico gris" disabled={!fijos.length} {...tip(tv.tipRestablecer)}
            onClick={() => m.aplicar(subs.map((p) => p.id), null)}>{tv.restablecer}</button>
          {accDisc.map((e) => (
            <button key={e.clave} type="button" id={e.clave === "cambiar" ? "accDiscurso" : "accQuitarDiscursos"} className="boton chico gris"
              disabled={!e.activo} {...tip(e.clave === "cambiar" ? tv.tipCambiarDiscurso : tv.tipQuitarDiscursos)} onClick={e.accion}>
              {ocupado(e) ? <><span className="ruedita" />{e.texto}</> : e.texto}
            </button>
          ))}
        </div>
        <div id="vDer" className="m-grupo">
          {uno && enlazable(m, uno.a) ? (
            <button type="button" id="accEnlazar" className="boton chico gris" disabled={m.enlazando.size > 0 || Boolean(m.alinear)} {...tip(tv.tipEnlazar)}
              onClick={() => elegirAudio(m, [uno.a], t)}>
              {m.enlazando.has(uno.a) ? <><span className="ruedita" />{tv.buscandoAudio}</> : tv.enlazar}
            </button>
          ) : null}
          <Oido m={m} t={t} sujeto={uno} />
          <span id="vTc" className="m-tc">--:--:--:--</span>
        </div>
      </div>
    </section>
  );
}

const ICONO_OIDO = { mano: "mano", mic: "mic", camara: "altavoz", propia: "altavoz" };

// What the viewer lets the user hear.
function Oido({ m, t, sujeto }) {
  const k = oidoDe(m, sujeto);
  if (!k) return null;
  const [nombre, texto] = t.mesa.visor.oido[k];
  return <span id="vOido" className="m-oido" data-oido={k} {...tip(`${nombre}|${texto}`)}><Icono n={ICONO_OIDO[k]} />{nombre}</span>;
}

// Play or pause, sound, skimming and the same-moment strip.
function BotonesVisor({ m, t, alMudo }) {
  const tv = t.mesa.visor;
  const v = m.ui?.visor;
  const corre = Boolean(m.ui?.vel);
  const mudo = v ? v.mudo : true;
  return (
    <>
      <button type="button" id="vPlay" className="m-boton" aria-pressed={corre} {...tipNombre(corre ? tv.tipPausa : tv.tipPlay)}
        onClick={() => v?.alternar()}><Icono n={corre ? "pausa" : "play"} /></button>
      <button type="button" id="vSonido" className="m-boton" aria-pressed={!mudo} {...tipNombre(mudo ? tv.tipMudo : tv.tipSonido)}
        onClick={() => { if (!v) return; v.mudo = !mudo; alMudo(!mudo); }}><Icono n={mudo ? "mudo" : "altavoz"} /></button>
      <button type="button" id="vSkim" className={`m-boton${m.ui?.skim ? " on" : ""}`} aria-pressed={Boolean(m.ui?.skim)}
        {...tipNombre(m.ui?.skim ? tv.tipSkimOn : tv.tipSkimOff)} onClick={() => v?.skimming(!m.ui.skim)}>
        <Icono n={m.ui?.skim ? "skim" : "skimNo"} /></button>
      <button type="button" id="vAng" className={`m-boton${m.ui?.ang ? " on" : ""}`} aria-pressed={Boolean(m.ui?.ang)}
        {...tipNombre(m.ui?.ang ? tv.tipAngOn : tv.tipAngOff)}
        onClick={() => { m.ui.ang = !m.ui.ang; m.toast(m.ui.ang ? "angOn" : "angOff"); m.avisar(); }}>
        <Icono n={m.ui?.ang ? "angulos" : "angulosNo"} /></button>
    </>
  );
}

// Other cameras filming the subject's moment; a click uses that angle.
export function MismoMomento({ m, t, sujeto, multi }) {
  const tv = t.mesa.visor;
  if (!sujeto || multi || !m.ui?.ang || !m.orden) return null;
  const otros = mismoMomento(m.datos, m.orden.t, sujeto, (c) => m.camVisible(c));
  if (!otros.length) return null;
  const elegido = Boolean(m.dec.el[sujeto.id]);
  return (
    <div id="angulos" className="m-angulos">
      <span className="m-rotulo">{tv.mismoMomento}</span>
      {otros.map(({ c, plano }) => {
        const dentro = Boolean(m.dec.el[plano.id]);
        const cuerpo = `${dentro ? `${tv.yaEnCorte}\n` : ""}${tv.pasaVer}\n${tv.usarAngulo(elegido)}`;
        return (
          <button key={c} type="button" data-cam={c} className={`m-angulo${dentro ? " on" : ""}`} {...tip(`${tv.camara(letra(m, c))}|${cuerpo}`)}
            onPointerEnter={() => m.ui.visor?.verArchivo?.(plano.a, instanteAngulo(m.orden.t, sujeto, plano), true)}
            onPointerLeave={() => m.ui.visor?.bajoCabezal?.()}
            onClick={() => m.usarAngulo(plano, sujeto)}>
            {plano.m ? <img alt="" src={m.ui.url ? m.ui.url(plano.m) : plano.m} /> : null}
            <b className="m-letra">{letra(m, c)}</b>
          </button>
        );
      })}
    </div>
  );
}

export function TiraSecuencias({ m, t, maxi }) {
  const tt = t.mesa.tira;
  const cams = m.datos.camaras;
  return (
    <div id="tira" className="m-tira">
      <span id="tc" className="m-tc">00:00:00:00</span>
      <span className="m-rotulo m-rotulo-secuencias">{tt.secuencias}</span><BotonInfo texto={tt.infoSecuencias} t={t.mesa} />
      <div id="tabs" className="m-tabs" role="tablist">
        {SECUENCIAS.map((s) => (
          <button key={s} type="button" role="tab" data-vista={s} aria-selected={m.vista === s} className={m.vista === s ? "on" : ""}
            onClick={() => { m.vista = s; m.avisar(); }}><b>{tt.nombres[s][0]}</b><span>{tt.nombres[s][1]}</span></button>
        ))}
      </div>
      {m.vista === "hora" ? (
        <button type="button" id="relojBtn" className="m-boton" aria-pressed={Boolean(m.relojesAbierto)} {...tipNombre(tt.relojes)}
          onClick={() => { m.relojesAbierto = !m.relojesAbierto; m.avisar(); }}><Icono n="reloj" /></button>
      ) : null}
      {cams.length > 1 ? (
        <div id="camaras" className="m-camaras">
          {cams.length <= 4 ? <span className="m-rotulo">{tt.camaras}</span> : null}
          {cams.map((_, c) => (
            <button key={c} type="button" data-cam={c} className={m.camVisible(c) ? "" : "m-oculta"}
              {...tipNombre(t.mesa.visor.camara(letra(m, c)))} onClick={() => {
                if (m.camVisible(c) && cams.filter((_, k) => m.camVisible(k)).length === 1) { m.toast("unaCamara"); return; }
                if (m.camVisible(c)) m.ocultas.add(c); else m.ocultas.delete(c);
                m.recalcular();
              }}><Icono n={m.camVisible(c) ? "ojo" : "ojoNo"} /><span className="m-cam-nombre">{letra(m, c)}</span></button>
          ))}
        </div>
      ) : null}
      {maxi}
    </div>
  );
}

export function BarraHerramientas({ m, t }) {
  const th = t.mesa.herramientas;
  return (
    <div id="herr" className="m-herr" role="toolbar">
      {HERRAMIENTAS.map((h) => {
        const [nombre, texto, tecla] = th[h];
        const on = h === "seguir" ? Boolean(m.ui?.seguir) : m.herr === h;
        return (
          <React.Fragment key={h}>
            <button type="button" data-h={h} className={on ? "on" : ""} aria-pressed={on} {...tipNombre(`${nombre}|${texto}|${tecla}`)}
              onClick={() => { if (h === "seguir") m.ui.seguir = !m.ui.seguir; else m.herr = h; m.avisar(); }}>
              <Icono n={{ sel: "skim", maestro: "onda", sumar: "check", quitar: "cruz", mano: "mano", zoom: "lupa", seguir: "play" }[h]} />
            </button>
            {h === "quitar" || h === "zoom" ? <span className="m-sep" /> : null}
          </React.Fragment>
        );
      })}
    </div>
  );
}
