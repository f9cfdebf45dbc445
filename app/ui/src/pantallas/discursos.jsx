// The speech decision screen: each candidate is kept whole or trimmed, the undecided take the
// engine's suggestion when the user finishes.
import React, { useEffect, useReducer, useRef, useState } from "react";
import { engine_query } from "../motor.js";
import { modificador_primario, es_campo_de_texto } from "../catalogo.js";
import { Decisiones, mmss } from "../decisiones.js";

const sin_extension = (n) => String(n || "").replace(/\.[^.]+$/, "");

export function SpeechScreen({ dir, t, terminar }) {
  const [, redibujar] = useReducer((n) => n + 1, 0);
  const [d, setD] = useState(null);
  const terminando = useRef(false);
  useEffect(() => {
    const enviar = (decisiones) => engine_query("decidir-discursos", "--proyecto", dir, "--decisiones", JSON.stringify(decisiones));
    engine_query("discursos", "--proyecto", dir).then((r) => setD(new Decisiones(r?.candidatos || [], enviar)), () => setD(new Decisiones([], enviar)));
  }, [dir]);
  const acabar = async () => {
    if (!d || terminando.current) return;
    terminando.current = true;
    try {
      terminar(await d.terminar());
    } catch {
      terminando.current = false; // the screen stays open
    }
  };
  useEffect(() => {
    const tecla = (e) => {
      if (!d || es_campo_de_texto(document.activeElement)) return;
      const primario = modificador_primario(e);
      const k = e.key;
      if (primario && k === "Enter") acabar();
      else if (primario) return;
      else if (k === "ArrowDown" || k === "ArrowRight") d.mover(1);
      else if (k === "ArrowUp" || k === "ArrowLeft") d.mover(-1);
      else if (k === "e" || k === "E") d.decidir(true);
      else if (k === "r" || k === "R") d.decidir(false);
      else if (k === "z" || k === "Z") d.deshacer();
      else return;
      e.preventDefault();
      redibujar();
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  });
  if (!d) return <div className="espera" data-pantalla="espera"><span className="ruedita" />{t.preparando}</div>;
  const c = d.candidatos[d.actual];
  const n = d.candidatos.length;
  const { enteros, recortados, decididos } = d.cuentas();
  const hacer = (f) => () => { f(); redibujar(); };
  return (
    <section className="pantalla discursos" data-pantalla="discursos">
      <header><h2>{t.discursosTitulo}</h2><p className="sub">{t.discursosSub}</p></header>
      {!n ? <p className="llamada">{t.sinDiscursos}</p> : (
        <div className="columnas">
          <div className="discurso-actual" data-video={c.video_file}>
            <span className="rotulo">{t.discursoDe(d.actual + 1, n)}</span>
            {c.transcript_excerpt ? <p className="extracto">“{c.transcript_excerpt}”</p> : null}
            <p>{sin_extension(c.file_name)} · {mmss(c.speech_duration)} · {c.strong ? t.sugeridoEntero : t.sugeridoRecortar}</p>
            <div className="botones" role="group" aria-label={c.file_name}>
              <button className={`boton${d.valor(c) === true ? " on" : ""}`} aria-pressed={d.valor(c) === true} data-decision="entero" onClick={hacer(() => d.decidir(true))}>
                {t.entero} <kbd>E</kbd><small>{t.enteroSub}</small></button>
              <button className={`boton${d.valor(c) === false ? " on" : ""}`} aria-pressed={d.valor(c) === false} data-decision="recortar" onClick={hacer(() => d.decidir(false))}>
                {t.recortar} <kbd>R</kbd><small>{t.recortarSub}</small></button>
            </div>
          </div>
          <aside className="posibles" aria-label={t.posibles(n)}>
            <h3 className="rotulo">{t.posibles(n)}</h3>
            <p>{t.revisados(decididos, n)}</p>
            <ol>
              {d.candidatos.map((x, i) => {
                const v = d.valor(x);
                return (
                  <li key={x.video_file}>
                    <button className={i === d.actual ? "actual" : ""} data-video={x.video_file} onClick={hacer(() => (d.actual = i))}>
                      {i + 1} {sin_extension(x.file_name)} {mmss(x.speech_duration)}{" "}
                      <span className={v === true ? "entero" : v === false ? "recortar" : "sugerido"}>
                        {v === true ? t.entero : v === false ? t.recortar : x.strong ? t.sugeridoEntero : t.sugeridoRecortar}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ol>
          </aside>
        </div>
      )}
      <footer className="pie">
        {n ? <span>{n - decididos ? t.sinRevisarSugerencia(n - decididos) : t.todosRevisados}</span> : null}
        <button className="boton oro" data-accion="terminar" onClick={acabar}>{n ? t.armarDecisiones(enteros, recortados) : t.listo}</button>
      </footer>
    </section>
  );
}
